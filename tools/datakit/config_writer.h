// The game's configuration file ("save\diVevov.cfg" under the hard-disk root): the raw
// 7,712-byte image of its settings record, little-endian, no header:
//
//   bytes 0-3        magic 0x87651234
//   bytes 4-7        key, top byte 0xAA
//   bytes 8-51       settings: volumes, graphics and display choices, language and
//                    difficulty (byte 32), countries opened (byte 42), option bits
//   bytes 52-363     the two local players, 156 bytes each (name, controls, car set-up,
//                    repairable parts)
//   bytes 364-383    per country 0-9: the mask of ticked stages, the number of stages
//   bytes 384-387    mode, country and stage, players setting of the next game
//   bytes 388-1491   network block (remote players)
//   bytes 1492-3223  the in-game record
//   bytes 3224-6191  records: championship (3 difficulties x 5 x 15 bytes, 3 bytes padding),
//                    rally totals (8 countries x 5 x 16 bytes), stage best times (9 countries
//                    x 7 stages x 30 bytes, then 7 x 30 for the secret stages)
//   bytes 6192-7703  18 controller settings of 84 bytes
//   bytes 7704-7707  size word 7,712
//   bytes 7708-7711  the complement of the key
//
// The game takes a file of exactly 7,712 bytes and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "tools/datakit/file_io.h" // Error

namespace datakit
{

inline constexpr size_t kConfigSize = 7712;
inline constexpr uint32_t kConfigMagic = 0x87651234;
// The magic in the wrong byte order, what `magic=bad` writes.
inline constexpr uint32_t kConfigBadMagic = 0x34126587;
// A fixed key, so that the same entries always give the same file.
inline constexpr uint32_t kConfigKey = 0xAA5C3E91;
// The longest file `size=N` may ask for.
inline constexpr size_t kConfigMaxFileSize = 1 << 20;

inline constexpr size_t kConfigPlayers = 52;
inline constexpr size_t kConfigPlayerSize = 156;
inline constexpr size_t kConfigCountryWords = 364;
inline constexpr size_t kConfigChampionship = 3224;
inline constexpr size_t kConfigRallyTimes = 3452;
inline constexpr size_t kConfigStageTimes = 4092;
inline constexpr size_t kConfigSecretStageTimes = 5982;
inline constexpr size_t kConfigControllers = 6192;
inline constexpr size_t kConfigControllerSize = 84;
inline constexpr int kConfigControllerCount = 18;
inline constexpr size_t kConfigSizeWord = 7704;
inline constexpr size_t kConfigKeyCheck = 7708;

// The holder of every default record.
inline constexpr const char* kConfigRecordHolder = "DRAVIK";

// The record a first run makes, with key kConfigKey: the default settings, both local players
// with keyboard controls, the default records tables and the validity words.
std::vector<uint8_t> DefaultConfig();

// The file of the defaults changed by `entries`, a comma-separated list applied in order:
//   OFFSET=VALUE  sets the byte at OFFSET (0 to 7,711) to VALUE (0 to 255)
//   size=N        the file is N bytes long (0 to kConfigMaxFileSize), the record cut or padded
//                 with zeros; the last size given counts, whatever its place in the list
//   key=bad       the last word becomes the complement of the key with bit 0 flipped
//   magic=bad     the magic becomes kConfigBadMagic
// Numbers are decimal or hexadecimal with 0x. An empty list leaves the defaults. Throws Error
// naming the first malformed entry.
std::vector<uint8_t> FormatConfig(std::string_view entries);

// Formats the file and writes it atomically to `path`; nothing is written when an entry is
// refused. Returns the file's size.
size_t WriteConfigFile(const std::filesystem::path& path, std::string_view entries);

} // namespace datakit
