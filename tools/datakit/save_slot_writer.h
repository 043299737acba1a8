// The game's saved-game slot files ("SAVE\SAVESLOT0.dks" to "SAVE\SAVESLOT11.dks" under the
// hard-disk root): 1,708 bytes, little-endian, no header:
//
//   bytes 0-3        key: top byte 0xAA, the rest drawn when the game saves
//   bytes 4-7        magic 0x12348765
//   bytes 8-11       payload length 1,680
//   bytes 12-1691    the game's record from its first local player to the end of its network
//                    block:
//                      12, 168     the two local players, 156 bytes each: name (12 bytes) at
//                                  +0, initials at +12, controls at +16 to +99 (player 1's are
//                                  zeros in a saved game), car byte at +138 (type in bits 0-3)
//                      324, 325    the country's ticked stages, its stage count (bits 0-3)
//                      326         mode (bits 0-1), players (2-4), special set 5, secret set 6
//                      327         the game's progress counters (bits 0-5)
//                      328         rally (country) index in bits 0-3, stage index in bits 4-7
//                      332         sixteen 16-byte entrants: rally total at +0, points per rally
//                                  at +4 to +11, player byte at +12 (bit 4 a local player, bits
//                                  0-3 which)
//   bytes 1692-1701  the entry-code number and what follows it up to the first player
//   byte 1702        difficulty 0-2
//   byte 1703        0
//   bytes 1704-1707  the complement of the key
//
// The game takes a file of exactly 1,708 bytes whose magic, length and last word are right (the
// key's 0xAA plays no part) and leaves any other slot empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/datakit/file_io.h" // Error

namespace datakit
{

inline constexpr size_t kSaveSlotSize = 1708;
inline constexpr uint32_t kSaveSlotMagic = 0x12348765;
inline constexpr uint32_t kSaveSlotPayload = 1680;
// The magic in the wrong byte order, what `magic=bad` writes.
inline constexpr uint32_t kSaveSlotBadMagic = 0x65873412;
// The largest file `size=N` may ask for.
inline constexpr size_t kSaveSlotMaxFileSize = 1 << 20;

inline constexpr size_t kSaveSlotPlayers = 12;
inline constexpr size_t kSaveSlotPlayerSize = 156;
inline constexpr size_t kSaveSlotCarByte = 138; // within a player
inline constexpr size_t kSaveSlotTicked = 324;
inline constexpr size_t kSaveSlotStages = 325;
inline constexpr size_t kSaveSlotType = 326;
inline constexpr size_t kSaveSlotProgress = 327;
inline constexpr size_t kSaveSlotSelection = 328;
inline constexpr size_t kSaveSlotEntrants = 332;
inline constexpr size_t kSaveSlotEntrantSize = 16;
inline constexpr size_t kSaveSlotDifficulty = 1702;
inline constexpr size_t kSaveSlotCheck = 1704;

// A slot's fields; what is not named is zero.
struct SaveSlotFields
{
    std::string name = "PLAYER 1";   // player 1's, at most 12 bytes (12 leave no end)
    std::string initials;            // player 1's, at most 4 bytes
    std::string name2;               // player 2's, at most 12 bytes
    uint8_t car = 0;                 // player 1's car byte
    uint8_t car2 = 0;                // player 2's
    int rally = 0;                   // 0-15
    int stage = 0;                   // the stage index, 0-15
    uint8_t stages = 6;              // the stage count byte
    uint8_t ticked = 0;              // the country's ticked stages
    uint8_t type = 0;                // the game type byte
    uint8_t progress = 0;            // the progress byte
    uint8_t difficulty = 1;          // the difficulty byte
    int entrant = -1;                // player 1's entrant (0-15), or none
    std::array<uint8_t, 8> points{}; // its points per rally
    uint32_t key = 0xAA000000;
    // Bytes set over the sealed record, in order.
    std::vector<std::pair<size_t, uint8_t>> bytes;
    bool badCheck = false; // the last word the key's complement with bit 0 flipped
    bool badMagic = false;
    std::optional<size_t> size; // the file cut or padded with zeros to this many bytes
};

// The 1,708-byte image with right validity words for the key held in its first four bytes:
// magic, payload length and the key's complement. An image of another size is cut or padded
// with zeros first.
std::vector<uint8_t> SealSaveSlot(std::vector<uint8_t> image);

// The file of the fields.
std::vector<uint8_t> FormatSaveSlot(const SaveSlotFields& fields);

// The file of `description`, a comma-separated list of NAME=VALUE applied in order over the
// defaults of SaveSlotFields:
//   name=TEXT, initials=TEXT, name2=TEXT   the players' names and player 1's initials (no
//                                          commas; at most 12, 4 and 12 characters)
//   car=N, car2=N                          the players' car bytes, 0 to 255
//   rally=N, stage=N                       the rally index and the stage index, 0 to 15
//   stages=N, ticked=N, type=N, progress=N the stage count, ticked stages, game type and
//                                          progress bytes, 0 to 255
//   difficulty=N                           the difficulty byte, 0 to 255
//   entrant=N                              player 1's entrant, 0 to 15
//   points=P0/P1/.../P7                    its points per rally from rally 0, 0 to 255 each
//   key=N                                  the key word, 0 to 4294967295
//   OFFSET=VALUE                           a byte of the file (offset 0 to 1,707, value 0 to
//                                          255), set after the record is sealed
//   check=bad                              the last word no longer the key's complement
//   magic=bad                              the magic becomes kSaveSlotBadMagic
//   size=N                                 the file is N bytes long (0 to kSaveSlotMaxFileSize)
// Numbers are decimal or hexadecimal with 0x. An empty list gives the defaults: a valid slot of
// PLAYER 1 at the first stage of a championship's first rally. Throws Error naming the first
// malformed entry.
std::vector<uint8_t> FormatSaveSlot(std::string_view description);

// Formats the file and writes it atomically to `path`; nothing is written when an entry is
// refused. Returns the file's size.
size_t WriteSaveSlotFile(const std::filesystem::path& path, std::string_view description);
size_t WriteSaveSlotFile(const std::filesystem::path& path, const SaveSlotFields& fields);

} // namespace datakit
