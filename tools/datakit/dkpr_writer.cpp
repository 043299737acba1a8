/*
 * Wraps data in the DKPR header (the tag plus a 32-bit little-endian length), gzips it, and writes
 * the result atomically. A process-wide level, set by a live CompressedDataFiles and restored when
 * it ends, decides whether data files are stored plain or as one gzip stream of header and data.
 * StoredDataFile keeps the compressed form only when it takes fewer disk blocks. RepeatedDataFile
 * caches those bytes once per level under a mutex. WriteDataFiles spreads the writes over the
 * shared writer threads.
 */
#include "tools/datakit/dkpr_writer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <initializer_list>
#include <string>

#include <zlib.h>

#include "tools/datakit/file_io.h"

namespace datakit
{

namespace
{

// The level data files are compressed at, or kPlain.
constexpr int kPlain = -100;
// kPlain lies outside zlib's -1 to 9, so it never matches a real level. The value is atomic
// because writer threads read it while another thread's CompressedDataFiles may change it.
std::atomic<int> gDataFileLevel{kPlain};

// One gzip stream of the pieces one after another.
std::vector<uint8_t> GzipPieces(std::initializer_list<std::span<const uint8_t>> pieces, int level)
{
    // Z_DEFAULT_COMPRESSION is -1 and Z_BEST_COMPRESSION is 9, so the range -1 to 9 passes, which
    // includes 0 (stored, no compression).
    if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION)
        throw Error("gzip level " + std::to_string(level) + " is not -1 or 0 to 9");
    z_stream z{};
    // Window bits 15 + 16 asks zlib for the gzip wrapper rather than the zlib one.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error("zlib cannot start a gzip stream");

    size_t total = 0;
    for (std::span<const uint8_t> piece : pieces)
        total += piece.size();
    std::vector<uint8_t> out;
    // deflateBound gives the worst-case output size. The total is clamped to ULONG_MAX because
    // uLong may be only 32 bits wide. Reserving that much lets the chunk appends rarely
    // reallocate.
    out.reserve(deflateBound(&z, static_cast<uLong>(std::min<size_t>(total, ULONG_MAX))));
    uint8_t chunk[65536];
    // Runs deflate until it has taken all its input (and, finishing, ended the stream).
    const auto run = [&](int flush)
    {
        int status;
        do
        {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            status = deflate(&z, flush);
            // A stream error leaves the chunk contents undefined, so the function returns before
            // appending them.
            if (status == Z_STREAM_ERROR)
                return status;
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        return status;
    };
    int status = Z_OK;
    for (std::span<const uint8_t> piece : pieces)
        // zlib counts input in uInt, so large inputs go in in parts.
        for (size_t fed = 0; fed < piece.size() && status != Z_STREAM_ERROR;)
        {
            // Each part is capped at UINT_MAX. For example, a 5 GiB piece goes in as UINT_MAX
            // bytes and then the remainder, each part drained by run before the next.
            const size_t part = std::min<size_t>(piece.size() - fed, UINT_MAX);
            z.next_in = const_cast<Bytef*>(piece.data() + fed);
            z.avail_in = static_cast<uInt>(part);
            fed += part;
            status = run(Z_NO_FLUSH);
        }
    if (status != Z_STREAM_ERROR)
        status = run(Z_FINISH);
    // deflateEnd is called on every path that reaches here, so zlib's state is freed before any
    // throw. Only Z_STREAM_END proves the trailer was written.
    deflateEnd(&z);
    if (status != Z_STREAM_END)
        throw Error("zlib failed while compressing");
    return out;
}

size_t Blocks(size_t bytes)
{
    // Rounds up to whole blocks: 0 bytes gives 0 blocks, 4096 gives 1 and 4097 gives 2.
    return (bytes + kDiskBlock - 1) / kDiskBlock;
}

// The wrapper's header for data of n bytes: "DKPR" and n, little-endian.
std::vector<uint8_t> DkprHeader(size_t n)
{
    std::vector<uint8_t> header{'D', 'K', 'P', 'R'};
    // Both callers reject data longer than kDkprMaxData first, so this cast keeps every bit of n.
    AppendLittleEndian(header, static_cast<uint32_t>(n), 4);
    return header;
}

} // namespace

std::vector<uint8_t> DkprWrap(std::span<const uint8_t> data)
{
    if (data.size() > kDkprMaxData)
        throw Error("data of " + std::to_string(data.size()) +
                    " bytes is too large for a DKPR file (at most " + std::to_string(kDkprMaxData) +
                    ")");
    std::vector<uint8_t> out = DkprHeader(data.size());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> Gzip(std::span<const uint8_t> bytes, int level)
{
    return GzipPieces({bytes}, level);
}

void WriteDkprFile(const std::filesystem::path& path, std::span<const uint8_t> data,
                   bool compressed)
{
    std::vector<uint8_t> wrapped;
    try
    {
        wrapped = DkprWrap(data);
        if (compressed)
            wrapped = Gzip(wrapped);
    }
    catch (const Error& e)
    {
        // The file's path is put in front of wrap or gzip errors. WriteFileAtomically is kept
        // outside the try because its messages already name the file.
        throw Error(path.string() + ": " + e.what());
    }
    WriteFileAtomically(path, wrapped);
}

std::vector<uint8_t> StoredDataFile(std::span<const uint8_t> data)
{
    const int level = gDataFileLevel.load();
    // Compression is tried only when a level is set, the data spans more than one block, and its
    // length fits the header. For example, 10,000 bytes plain is 3 blocks; a packed result of
    // 8,000 bytes (2 blocks) is kept, while 9,000 bytes (3 blocks) falls back to plain.
    if (level != kPlain && data.size() > kDiskBlock && data.size() <= kDkprMaxData)
    {
        const std::vector<uint8_t> header = DkprHeader(data.size());
        std::vector<uint8_t> packed = GzipPieces({header, data}, level);
        if (Blocks(packed.size()) < Blocks(data.size()))
            return packed;
    }
    return {data.begin(), data.end()};
}

void WriteDataFile(const std::filesystem::path& path, std::span<const uint8_t> data)
{
    // With no level set, the span is written directly, skipping the copy StoredDataFile would
    // make.
    if (gDataFileLevel.load() == kPlain)
        WriteFileAtomically(path, data);
    else
        WriteFileAtomically(path, StoredDataFile(data));
}

void WriteDataFiles(std::span<const FileToWrite> files)
{
    // Every files[k].bytes must stay alive until this call returns.
    ShareAmongWriters(files.size(),
                      [&](size_t k) { WriteDataFile(files[k].path, *files[k].bytes); });
}

void RepeatedDataFile::Write(const std::filesystem::path& path) const
{
    // The level is read once, so the lookup and the bytes made agree even if the level changes
    // mid-write.
    const int level = gDataFileLevel.load();
    if (level == kPlain)
    {
        WriteFileAtomically(path, data_);
        return;
    }
    const std::vector<uint8_t>* stored = nullptr;
    {
        // The lock is held while compressing, so concurrent writers of one file wait for the first
        // result instead of compressing it again.
        const std::lock_guard<std::mutex> lock(made_);
        for (const auto& [made, bytes] : stored_)
            if (made == level)
                stored = &bytes;
        if (stored == nullptr)
            stored = &stored_.emplace_back(level, StoredDataFile(data_)).second;
    }
    WriteFileAtomically(path, *stored);
}

CompressedDataFiles::CompressedDataFiles(int level)
{
    // Unlike Gzip, levels 0 and -1 are refused here.
    if (level < 1 || level > Z_BEST_COMPRESSION)
        throw Error("gzip level " + std::to_string(level) + " is not 1 to 9");
    // The prior level is kept so that the destructor can restore it.
    previous_ = gDataFileLevel.exchange(level);
}

CompressedDataFiles::~CompressedDataFiles()
{
    gDataFileLevel.store(previous_);
}

} // namespace datakit
