#include "tools/datakit/config_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

namespace datakit
{

namespace
{

using Bytes = std::vector<uint8_t>;

// Settings bytes 12-24 as a first run sets them: a level 5 with its switch on, the three
// volumes at 3, graphics bits 2, 4, 6 and 7 (bit 5 is the game's own clock measurement),
// device 0, hardware type 0, resolution 640x480, display item 1, detail levels 3, 2, 2 and
// medium car detail.
constexpr std::array<uint8_t, 13> kSettings = {0x85, 3, 3, 3, 0xD4, 0, 0, 2, 1, 3, 2, 2, 1};
constexpr size_t kSettingsAt = 12;
// Language 0, difficulty 1, language chosen.
constexpr size_t kLanguageAt = 32;
constexpr uint8_t kLanguageDefault = 0x28;
// One country opened halfway, one fully.
constexpr size_t kCountriesOpenAt = 42;
constexpr uint8_t kCountriesOpenDefault = 0x11;

constexpr int kCountries = 10;
constexpr int kRallyCountries = 8;
constexpr int kStageCountries = 9;
constexpr int kStagesPerCountry = 7;
constexpr int kSecretStages = 4;
constexpr int kDifficulties = 3;
constexpr int kPlaces = 5;
constexpr size_t kChampionshipEntry = 15;
constexpr size_t kChampionshipTable = kPlaces * kChampionshipEntry;
constexpr size_t kRallyEntry = 16;
constexpr size_t kRallyTable = kPlaces * kRallyEntry;
constexpr size_t kStageEntry = 30;
constexpr int kSplits = 7;
constexpr int kCarTypes = 14;

// Countries 1, 3, 5 and 7 have a seventh stage, countries 8 and 9 four.
int StageCount(int country)
{
    if (country >= 8)
        return 4;
    return country % 2 == 1 ? 7 : 6;
}

// The player record's fields.
constexpr size_t kPlayerController = 18;
constexpr size_t kPlayerControllerType = 20;
constexpr size_t kPlayerFunctions = 48;
constexpr size_t kPlayerKeys = 68;
constexpr size_t kPlayerSetUp = 100;
constexpr size_t kPlayerParts = 110;
constexpr int kControls = 8;
constexpr int kSetUpItems = 5;
constexpr int kParts = 5;
constexpr uint32_t kKeyboard = 1;
constexpr uint8_t kUndamaged = 100;
constexpr std::array<uint16_t, kControls> kFunctionBits = {1, 2, 4, 8, 0x100, 0x200, 0x80, 0x40};
// Virtual-key codes in the order of kFunctionBits: arrows and the numeric pad for player 1,
// letters and Tab for player 2.
constexpr std::array<std::array<uint8_t, kControls>, 2> kDefaultKeys = {{
    {37, 39, 38, 40, 100, 104, 98, 102},
    {65, 83, 82, 68, 84, 9, 81, 92},
}};
// Tyres, suspension, brakes, steering, gear ratio: minutes a change costs, the choice.
constexpr std::array<uint8_t, kSetUpItems> kSetUpCosts = {3, 15, 10, 12, 20};
constexpr std::array<uint8_t, kSetUpItems> kSetUpChoices = {0, 1, 1, 1, 2};

// Championship points and tie values of the five places: difficulty 0, then 1 and 2.
constexpr std::array<std::array<uint8_t, kPlaces>, 2> kPoints = {{
    {50, 30, 20, 10, 5},
    {70, 50, 30, 15, 5},
}};
constexpr std::array<std::array<uint8_t, kPlaces>, 2> kTieValues = {{
    {4, 2, 1, 0, 0},
    {6, 4, 2, 0, 0},
}};
// Rally totals in hundredths of a second, fastest first.
constexpr std::array<std::array<uint32_t, kPlaces>, kRallyCountries> kRallyTotals = {{
    {121565, 125439, 153338, 155990, 164219},
    {118204, 124760, 139915, 151082, 176443},
    {103812, 112590, 127346, 140277, 158861},
    {126930, 133418, 141756, 162305, 182986},
    {109455, 117832, 131604, 149918, 163270},
    {122671, 128095, 144512, 157340, 171628},
    {114389, 121907, 136250, 152814, 168097},
    {130518, 137264, 148731, 160425, 179350},
}};

void Put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v)
{
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

void PutName(Bytes& b, size_t at, const char* name)
{
    std::memcpy(&b[at], name, std::strlen(name));
}

// Car type, gearbox choice and check value of the default record in table `table`, place
// `place`: varied, so that the tables show more than one car.
struct Holder
{
    uint32_t carType, gearbox, check;
};

Holder DefaultHolder(int table, int place)
{
    return {static_cast<uint32_t>((table * 5 + place * 3) % kCarTypes),
            static_cast<uint32_t>((table + place) % 2),
            static_cast<uint32_t>((table * 11 + place * 23 + 7) % 64)};
}

void PutPlayer(Bytes& b, int player)
{
    const size_t at = kConfigPlayers + kConfigPlayerSize * player;
    PutName(b, at, player == 0 ? "PLAYER 1" : "PLAYER 2");
    Put16(b, at + kPlayerController, player);
    Put32(b, at + kPlayerControllerType, kKeyboard);
    for (int c = 0; c < kControls; ++c)
    {
        Put16(b, at + kPlayerFunctions + 2 * c, kFunctionBits[c]);
        Put32(b, at + kPlayerKeys + 4 * c, kDefaultKeys[player][c]);
    }
    for (int i = 0; i < kSetUpItems; ++i)
    {
        b[at + kPlayerSetUp + 2 * i] = kSetUpCosts[i];
        b[at + kPlayerSetUp + 2 * i + 1] = kSetUpChoices[i];
    }
    for (int i = 0; i < kParts; ++i)
    {
        b[at + kPlayerParts + 3 * i + 1] = kUndamaged;
        b[at + kPlayerParts + 3 * i + 2] = kUndamaged;
    }
}

void PutChampionship(Bytes& b)
{
    for (int d = 0; d < kDifficulties; ++d)
        for (int p = 0; p < kPlaces; ++p)
        {
            const size_t at = kConfigChampionship + kChampionshipTable * d + kChampionshipEntry * p;
            const Holder h = DefaultHolder(d, p);
            PutName(b, at, kConfigRecordHolder);
            b[at + 12] = kPoints[d == 0 ? 0 : 1][p];
            b[at + 13] = static_cast<uint8_t>(kTieValues[d == 0 ? 0 : 1][p] | h.carType << 4);
            b[at + 14] = static_cast<uint8_t>(h.gearbox | h.check << 1);
        }
}

void PutRallyTimes(Bytes& b)
{
    for (int c = 0; c < kRallyCountries; ++c)
        for (int p = 0; p < kPlaces; ++p)
        {
            const size_t at = kConfigRallyTimes + kRallyTable * c + kRallyEntry * p;
            const Holder h = DefaultHolder(kDifficulties + c, p);
            PutName(b, at, kConfigRecordHolder);
            Put32(b, at + 12,
                  kRallyTotals[c][p] | h.carType << 19 | h.gearbox << 24 | h.check << 25);
        }
}

// One stage's best time: seven splits roughly an eighth of the stage apart and the total
// after them. Seventh stages are the short super special stages.
void PutStageTime(Bytes& b, size_t at, int row, int stage)
{
    PutName(b, at, kConfigRecordHolder);
    const int n = row * kStagesPerCountry + stage;
    const uint32_t total = stage == 6 ? 5200 + (n * 613) % 1800 : 16000 + (n * 3371) % 14000;
    for (int k = 1; k <= kSplits; ++k)
    {
        const int wobble = static_cast<int>((n * 31 + k * 13) % 41) - 20;
        Put16(b, at + 12 + 2 * (k - 1),
              static_cast<uint32_t>(static_cast<int>(total * k / 8) + wobble));
    }
    Put16(b, at + 26, total);
    const Holder h = DefaultHolder(kDifficulties + kRallyCountries + row, stage);
    Put16(b, at + 28, h.carType | h.gearbox << 5 | h.check << 6);
}

// Every entry holds the holder's name; a stage the country does not have keeps zero times.
void PutStageTimes(Bytes& b)
{
    for (int c = 0; c < kStageCountries; ++c)
        for (int s = 0; s < kStagesPerCountry; ++s)
        {
            const size_t at = kConfigStageTimes + kStageEntry * (kStagesPerCountry * c + s);
            if (s < StageCount(c))
                PutStageTime(b, at, c, s);
            else
                PutName(b, at, kConfigRecordHolder);
        }
    for (int s = 0; s < kStagesPerCountry; ++s)
    {
        const size_t at = kConfigSecretStageTimes + kStageEntry * s;
        if (s < kSecretStages)
            PutStageTime(b, at, kStageCountries, s);
        else
            PutName(b, at, kConfigRecordHolder);
    }
}

// The list item from `at` up to the comma at `end` (npos: the end of the list).
std::string_view Item(std::string_view text, size_t at, size_t end)
{
    return text.substr(at, end == std::string_view::npos ? end : end - at);
}

[[noreturn]] void Refuse(std::string_view entry, const std::string& why)
{
    throw Error("configuration entry '" + std::string(entry) + "': " + why);
}

} // namespace

std::vector<uint8_t> DefaultConfig()
{
    Bytes b(kConfigSize, 0);
    Put32(b, 0, kConfigMagic);
    Put32(b, 4, kConfigKey);
    std::copy(kSettings.begin(), kSettings.end(), b.begin() + kSettingsAt);
    b[kLanguageAt] = kLanguageDefault;
    b[kCountriesOpenAt] = kCountriesOpenDefault;
    for (int p = 0; p < 2; ++p)
        PutPlayer(b, p);
    for (int c = 0; c < kCountries; ++c)
        b[kConfigCountryWords + 2 * c + 1] = static_cast<uint8_t>(StageCount(c));
    PutChampionship(b);
    PutRallyTimes(b);
    PutStageTimes(b);
    for (int i = 0; i < kConfigControllerCount; ++i)
        Put32(b, kConfigControllers + kConfigControllerSize * i + 4, 0xFFFFFFFFu);
    Put32(b, kConfigSizeWord, kConfigSize);
    Put32(b, kConfigKeyCheck, ~kConfigKey);
    return b;
}

std::vector<uint8_t> FormatConfig(std::string_view entries)
{
    Bytes b = DefaultConfig();
    size_t fileSize = kConfigSize;
    size_t at = 0;
    while (!entries.empty())
    {
        const size_t comma = entries.find(',', at);
        const std::string_view entry = Item(entries, at, comma);
        if (entry.empty())
            Refuse(entry, "empty (two commas together, or one at an end)");
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            Refuse(entry, "not OFFSET=VALUE, size=N, key=bad or magic=bad");
        const std::string_view name = entry.substr(0, equals);
        const std::string_view value = entry.substr(equals + 1);
        if (name == "size")
        {
            const std::optional<uint64_t> n = ParseNumber(value);
            if (!n || *n > kConfigMaxFileSize)
                Refuse(entry, "the size is not a number of bytes from 0 to " +
                                  std::to_string(kConfigMaxFileSize));
            fileSize = static_cast<size_t>(*n);
        }
        else if (name == "key" || name == "magic")
        {
            if (value != "bad")
                Refuse(entry, "only " + std::string(name) + "=bad is known");
            if (name == "key")
                Put32(b, kConfigKeyCheck,
                      ~(b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24) ^ 1);
            else
                Put32(b, 0, kConfigBadMagic);
        }
        else
        {
            const std::optional<uint64_t> offset = ParseNumber(name);
            if (!offset || *offset >= kConfigSize)
                Refuse(entry,
                       "the offset is not a number from 0 to " + std::to_string(kConfigSize - 1));
            const std::optional<uint64_t> byte = ParseNumber(value);
            if (!byte || *byte > 255)
                Refuse(entry, "the value is not a number from 0 to 255");
            b[*offset] = static_cast<uint8_t>(*byte);
        }
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    b.resize(fileSize, 0);
    return b;
}

size_t WriteConfigFile(const std::filesystem::path& path, std::string_view entries)
{
    const Bytes b = FormatConfig(entries);
    WriteFileAtomically(path, b);
    return b.size();
}

} // namespace datakit
