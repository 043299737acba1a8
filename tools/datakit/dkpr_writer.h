// The DKPR wrapper that any data file of the game may be stored in:
//
//   bytes 0-3   "DKPR"
//   bytes 4-7   data length N, unsigned 32-bit little-endian
//   bytes 8-    the N data bytes
//
// stored either as it is or as one gzip stream whose content is the whole wrapper.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "tools/datakit/file_io.h" // Error

namespace datakit
{

inline constexpr size_t kDkprHeaderSize = 8;
// A length of 0xFFFFFFFF reads as an error, so the largest data is one byte less.
inline constexpr uint64_t kDkprMaxData = 0xFFFFFFFEu;
inline constexpr int kGzipBestLevel = 9;

// The plain wrapper around `data`. Throws Error for data longer than kDkprMaxData.
std::vector<uint8_t> DkprWrap(std::span<const uint8_t> data);

// One gzip stream (deflate, no file name, time stamp 0) holding `bytes`. Level -1 (zlib's
// default) or 0 to 9; throws Error for other levels or when zlib fails.
std::vector<uint8_t> Gzip(std::span<const uint8_t> bytes, int level = kGzipBestLevel);

// Wraps `data` and writes it atomically to `path`, gzip-compressed when asked.
void WriteDkprFile(const std::filesystem::path& path, std::span<const uint8_t> data,
                   bool compressed);

// The data files the game reads through its loader (models, height data, trigger lines,
// pictures, fonts, samples, replays) are written plain, except while a CompressedDataFiles
// lives: an installation then stores each one that spans more than a disk block as the wrapper
// in one gzip stream, where that takes fewer blocks than the plain file. Small files stay plain
// (a few readers tell an empty file by its size), as do the files read by other means: streamed
// music, movies, palettes, the registry and the configuration.
inline constexpr size_t kDiskBlock = 4096;

// The bytes WriteDataFile stores for `data`.
std::vector<uint8_t> StoredDataFile(std::span<const uint8_t> data);
void WriteDataFile(const std::filesystem::path& path, std::span<const uint8_t> data);
// Writes each file as WriteDataFile does, on the writers WriteFilesAtomically shares them among.
void WriteDataFiles(std::span<const FileToWrite> files);

// A data file written to many places: the bytes stored are made once for each level in force.
// Safe to write from several threads at once.
class RepeatedDataFile
{
public:
    explicit RepeatedDataFile(std::vector<uint8_t> data) : data_(std::move(data)) {}
    const std::vector<uint8_t>& Data() const { return data_; }
    void Write(const std::filesystem::path& path) const;

private:
    std::vector<uint8_t> data_;
    mutable std::mutex made_;
    // A list: what was made stays in place while another level is added.
    mutable std::list<std::pair<int, std::vector<uint8_t>>> stored_;
};

// Data files are compressed at `level` (1 to 9) while one lives, on every thread; one at a time.
class CompressedDataFiles
{
public:
    explicit CompressedDataFiles(int level);
    ~CompressedDataFiles();
    CompressedDataFiles(const CompressedDataFiles&) = delete;
    CompressedDataFiles& operator=(const CompressedDataFiles&) = delete;

private:
    int previous_;
};

} // namespace datakit
