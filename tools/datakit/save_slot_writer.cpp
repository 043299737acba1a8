/*
 * Builds saved-game slot images and writes them to disk. FormatSaveSlot(string_view) parses a
 * comma-separated NAME=VALUE list into SaveSlotFields and hands it to FormatSaveSlot(fields). That
 * function lays the fields into a zeroed 1,708-byte buffer and seals it with SealSaveSlot. Only
 * after sealing does it apply raw byte overrides, the bad check, the bad magic and any size
 * change, so these can deliberately break a slot that was sealed correctly. WriteSaveSlotFile
 * formats the image completely before writing, so a refused entry throws before any file is
 * touched.
 */
#include "tools/datakit/save_slot_writer.h"

#include <charconv>
#include <string>

namespace datakit
{

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr size_t kKeyAt = 0;
constexpr size_t kMagicAt = 4;
constexpr size_t kLengthAt = 8;
constexpr size_t kNameSize = 12;
constexpr size_t kInitialsAt = 12; // within a player
constexpr size_t kInitialsSize = 4;
constexpr size_t kEntrantPoints = 4;
constexpr size_t kEntrantPlayer = 12;
constexpr uint8_t kLocalPlayer = 0x10;
constexpr int kEntrants = 16;
constexpr size_t kRallies = 8;

// Reads a little-endian word. The top byte is cast to uint32_t before the shift because a promoted
// int shifted left by 24 would overflow for bytes of 0x80 and above, such as the key's 0xAA.
uint32_t Get32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Stores v low byte first, the order Get32 reads it back.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes no terminator. The buffer starts zeroed, so shorter text is followed by zeros. Throws
// before copying, so an over-long text leaves b untouched.
void PutText(Bytes& b, size_t at, const std::string& text, size_t most, const char* what)
{
    if (text.size() > most)
        throw Error(std::string(what) + " '" + text + "' is longer than " + std::to_string(most) +
                    " characters");
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

[[noreturn]] void Refuse(std::string_view entry, const std::string& why)
{
    throw Error("saved-game slot entry '" + std::string(entry) + "': " + why);
}

// Throws through Refuse when ParseNumber fails or the value exceeds most, so callers can narrow
// the result without checking it.
uint64_t Number(std::string_view entry, std::string_view value, uint64_t most)
{
    const std::optional<uint64_t> n = ParseNumber(value);
    if (!n || *n > most)
        Refuse(entry, "the value is not a number from 0 to " + std::to_string(most));
    return *n;
}

uint8_t Byte(std::string_view entry, std::string_view value)
{
    return static_cast<uint8_t>(Number(entry, value, 255));
}

} // namespace

// The image is taken by value and resized first, so any size in gives exactly kSaveSlotSize out.
// The check word is computed from whatever key is already in bytes 0-3. For example, key
// 0xAA000000 gives check 0x55FFFFFF.
std::vector<uint8_t> SealSaveSlot(std::vector<uint8_t> image)
{
    image.resize(kSaveSlotSize, 0);
    Put32(image, kMagicAt, kSaveSlotMagic);
    Put32(image, kLengthAt, kSaveSlotPayload);
    Put32(image, kSaveSlotCheck, ~Get32(image, kKeyAt));
    return image;
}

std::vector<uint8_t> FormatSaveSlot(const SaveSlotFields& f)
{
    // Starts zeroed, so every field not written here reads as zero.
    Bytes b(kSaveSlotSize, 0);
    // Player 2 starts one player record after player 1: 12 + 156 = 168.
    const size_t second = kSaveSlotPlayers + kSaveSlotPlayerSize;
    PutText(b, kSaveSlotPlayers, f.name, kNameSize, "player 1's name");
    PutText(b, kSaveSlotPlayers + kInitialsAt, f.initials, kInitialsSize, "player 1's initials");
    PutText(b, second, f.name2, kNameSize, "player 2's name");
    b[kSaveSlotPlayers + kSaveSlotCarByte] = f.car;
    b[second + kSaveSlotCarByte] = f.car2;
    if (f.rally < 0 || f.rally > 15 || f.stage < 0 || f.stage > 15)
        throw Error("the rally and stage indexes are 0 to 15");
    // Packs rally into the low nibble and stage into the high one. For example, rally 3 and stage
    // 2 give 0x23. The range check above keeps each value within its nibble.
    b[kSaveSlotSelection] = static_cast<uint8_t>(f.rally | f.stage << 4);
    b[kSaveSlotStages] = f.stages;
    b[kSaveSlotTicked] = f.ticked;
    b[kSaveSlotType] = f.type;
    b[kSaveSlotProgress] = f.progress;
    b[kSaveSlotDifficulty] = f.difficulty;
    // Only the upper bound is checked. Any negative entrant means "no entrant" and skips the block
    // below.
    if (f.entrant >= kEntrants)
        throw Error("player 1's entrant is 0 to 15");
    if (f.entrant >= 0)
    {
        // For example, entrant 2 gives 332 + 16*2 = 364. Its points land at 368-375 and its player
        // byte at 376.
        const size_t at = kSaveSlotEntrants + kSaveSlotEntrantSize * static_cast<size_t>(f.entrant);
        std::copy(f.points.begin(), f.points.end(),
                  b.begin() + static_cast<std::ptrdiff_t>(at + kEntrantPoints));
        b[at + kEntrantPlayer] = kLocalPlayer;
    }
    // The key must be in place before sealing, because SealSaveSlot derives the check word from
    // it.
    Put32(b, kKeyAt, f.key);
    b = SealSaveSlot(std::move(b));
    // Runs after sealing, so these bytes can corrupt the magic, the length, the check or the key
    // without being re-sealed. Entries are applied in list order, so a later byte at the same
    // offset wins.
    for (const auto& [at, value] : f.bytes)
    {
        if (at >= kSaveSlotSize)
            throw Error("byte " + std::to_string(at) + " is past the slot's " +
                        std::to_string(kSaveSlotSize) + " bytes");
        b[at] = value;
    }
    if (f.badCheck)
        Put32(b, kSaveSlotCheck, ~Get32(b, kKeyAt) ^ 1);
    if (f.badMagic)
        Put32(b, kMagicAt, kSaveSlotBadMagic);
    if (f.size)
    {
        if (*f.size > kSaveSlotMaxFileSize)
            throw Error("a slot file of " + std::to_string(*f.size) + " bytes is past the " +
                        std::to_string(kSaveSlotMaxFileSize) + " allowed");
        // Cuts or zero-pads the already-sealed image, so a larger file keeps valid words in its
        // first 1,708 bytes.
        b.resize(*f.size, 0);
    }
    return b;
}

std::vector<uint8_t> FormatSaveSlot(std::string_view description)
{
    SaveSlotFields f;
    size_t at = 0;
    // An empty description skips the loop and yields the defaults. A non-empty one always leaves
    // through the break once no comma remains.
    while (!description.empty())
    {
        const size_t comma = description.find(',', at);
        const std::string_view entry = description.substr(
            at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        // Catches a leading comma, a doubled comma and a trailing one. After a trailing comma, at
        // equals the length and the substring is empty.
        if (entry.empty())
            Refuse(entry, "empty (two commas together, or one at an end)");
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            Refuse(entry, "not NAME=VALUE");
        const std::string_view name = entry.substr(0, equals);
        const std::string_view value = entry.substr(equals + 1);
        // Accepts only ASCII 0x20 to 0x7E. A comma can never reach here because the list is
        // already split on commas.
        const auto text = [&](size_t most)
        {
            if (value.size() > most)
                Refuse(entry, "longer than " + std::to_string(most) + " characters");
            for (char c : value)
                if (c < ' ' || c > '~')
                    Refuse(entry, "only printable characters go into a name");
            return std::string(value);
        };
        if (name == "name")
            f.name = text(kNameSize);
        else if (name == "initials")
            f.initials = text(kInitialsSize);
        else if (name == "name2")
            f.name2 = text(kNameSize);
        else if (name == "car")
            f.car = Byte(entry, value);
        else if (name == "car2")
            f.car2 = Byte(entry, value);
        else if (name == "rally")
            f.rally = static_cast<int>(Number(entry, value, 15));
        else if (name == "stage")
            f.stage = static_cast<int>(Number(entry, value, 15));
        else if (name == "stages")
            f.stages = Byte(entry, value);
        else if (name == "ticked")
            f.ticked = Byte(entry, value);
        else if (name == "type")
            f.type = Byte(entry, value);
        else if (name == "progress")
            f.progress = Byte(entry, value);
        else if (name == "difficulty")
            f.difficulty = Byte(entry, value);
        else if (name == "entrant")
            f.entrant = static_cast<int>(Number(entry, value, kEntrants - 1));
        else if (name == "points")
        {
            // Resets all eight values, so points=5/6 leaves rallies 2 to 7 at zero rather than
            // keeping an earlier points entry's values.
            f.points = {};
            size_t from = 0;
            for (size_t r = 0;; ++r)
            {
                const size_t slash = value.find('/', from);
                // The check comes before the write, so a ninth value is refused without indexing
                // past the array. For example, "1/2/3/4/5/6/7/8" fills indexes 0-7 and stops at
                // the last npos.
                if (r == kRallies)
                    Refuse(entry, "at most eight rallies' points");
                f.points[r] = Byte(entry, value.substr(from, slash == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : slash - from));
                if (slash == std::string_view::npos)
                    break;
                from = slash + 1;
            }
        }
        else if (name == "key")
            f.key = static_cast<uint32_t>(Number(entry, value, 0xFFFFFFFFu));
        else if (name == "check" || name == "magic")
        {
            if (value != "bad")
                Refuse(entry, "only " + std::string(name) + "=bad is known");
            (name == "check" ? f.badCheck : f.badMagic) = true;
        }
        else if (name == "size")
            f.size = static_cast<size_t>(Number(entry, value, kSaveSlotMaxFileSize));
        else
        {
            // Any name that is not a field is taken as a byte offset. The offset is range-checked
            // here, and checked again in FormatSaveSlot for fields built directly.
            const std::optional<uint64_t> offset = ParseNumber(name);
            if (!offset || *offset >= kSaveSlotSize)
                Refuse(entry, "not a field of the slot, nor an offset from 0 to " +
                                  std::to_string(kSaveSlotSize - 1));
            f.bytes.emplace_back(static_cast<size_t>(*offset), Byte(entry, value));
        }
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    return FormatSaveSlot(f);
}

size_t WriteSaveSlotFile(const std::filesystem::path& path, std::string_view description)
{
    // Formats before writing, so a refused entry throws before WriteFileAtomically is reached.
    const Bytes b = FormatSaveSlot(description);
    WriteFileAtomically(path, b);
    return b.size();
}

size_t WriteSaveSlotFile(const std::filesystem::path& path, const SaveSlotFields& fields)
{
    const Bytes b = FormatSaveSlot(fields);
    WriteFileAtomically(path, b);
    return b.size();
}

} // namespace datakit
