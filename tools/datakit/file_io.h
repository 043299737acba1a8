// File helpers shared by the writers: whole-file reads and atomic whole-file writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace datakit
{

// Every writer reports a refusal or a failed write with this; what() is a complete message.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writes the bytes to a temporary file beside `path`, syncs it and renames it over `path`, so
// a reader sees either the old file or the whole new one. The directory must exist.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// A file to write: where, and its bytes (owned by the caller).
struct FileToWrite
{
    std::filesystem::path path;
    const std::vector<uint8_t>* bytes;
};
// Writes each file as WriteFileAtomically does. Syncing each file costs more than making it, so
// a few writers share them; the first failure is thrown once all have stopped.
void WriteFilesAtomically(std::span<const FileToWrite> files);
// Runs write(0) to write(count - 1) on those few writers; the first failure is thrown once all
// have stopped.
void ShareAmongWriters(size_t count, const std::function<void(size_t)>& write);

// A decimal number, or a hexadecimal one after "0x"; nothing else, no sign or blanks.
std::optional<uint64_t> ParseNumber(std::string_view text);

// Appends the low `bytes` bytes of `value`, least significant first, as every format written
// here stores its numbers.
inline void AppendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Appends a four-character tag ("RIFF", "data", ...).
inline void AppendTag(std::vector<uint8_t>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

inline std::span<const uint8_t> AsBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace datakit
