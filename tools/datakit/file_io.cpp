/*
 * Provides POSIX file helpers. The atomic write goes to a unique temporary file beside the target,
 * syncs it and renames it over the target. The read takes a whole file. ShareAmongWriters spreads
 * indexed jobs over eight threads and rethrows the first failure after all have finished.
 * ParseNumber reads decimal, or hex after "0x".
 */
#include "tools/datakit/file_io.h"

#include <atomic>
#include <charconv>
#include <exception>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace datakit
{

namespace
{

std::string SystemError(const std::string& what, const std::filesystem::path& path)
{
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Unique within the process as well as between processes, so parallel writers never share
// a temporary file.
std::filesystem::path TemporaryPath(const std::filesystem::path& path)
{
    // The pid keeps processes apart and the atomic counter keeps threads apart. Staying in the
    // target's folder keeps the rename within one file system.
    static std::atomic<unsigned> counter{0};
    std::string name = "." + path.filename().string() + ".tmp." + std::to_string(getpid()) + "." +
                       std::to_string(counter++);
    return path.parent_path() / name;
}

} // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    if (path.filename().empty())
        throw Error("cannot write " + path.string() + ": not a file name");
    std::filesystem::path temp = TemporaryPath(path);
    // O_EXCL fails rather than reuse a name that already exists.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Error(SystemError("cannot create", temp));

    std::string failure;
    size_t done = 0;
    while (failure.empty() && done < bytes.size())
    {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        if (n <= 0)
            failure = SystemError("cannot write", temp);
        else
            done += static_cast<size_t>(n);
    }
    // Syncing before the rename means the new name never points at data still held in memory.
    if (failure.empty() && fsync(fd) != 0)
        failure = SystemError("cannot sync", temp);
    // close runs even after a failure, so the descriptor is released; its error is reported only
    // if nothing failed earlier.
    if (close(fd) != 0 && failure.empty())
        failure = SystemError("cannot close", temp);
    if (failure.empty() && rename(temp.c_str(), path.c_str()) != 0)
        failure = SystemError("cannot rename " + temp.string() + " to", path);
    if (!failure.empty())
    {
        // On any failure the temporary file is removed and the target is left as it was.
        unlink(temp.c_str());
        throw Error(failure);
    }
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error(SystemError("cannot open", path));
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;)
    {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            std::string failure = SystemError("cannot read", path);
            close(fd);
            throw Error(failure);
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    close(fd);
    return bytes;
}

void WriteFilesAtomically(std::span<const FileToWrite> files)
{
    ShareAmongWriters(files.size(),
                      [&](size_t k) { WriteFileAtomically(files[k].path, *files[k].bytes); });
}

void ShareAmongWriters(size_t count, const std::function<void(size_t)>& write)
{
    std::atomic<size_t> next = 0;
    std::mutex failed;
    std::exception_ptr failure;
    const auto writer = [&]()
    {
        // Each thread claims indices from the shared atomic counter, so each index runs exactly
        // once. After a failure the other jobs still run.
        for (size_t k = next++; k < count; k = next++)
            try
            {
                write(k);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock(failed);
                if (!failure)
                    failure = std::current_exception();
            }
    };
    std::vector<std::thread> writers;
    // Eight threads start whatever the count; with count 0, or fewer jobs than threads, the extra
    // threads find no index and return at once.
    for (int w = 0; w < 8; ++w)
        writers.emplace_back(writer);
    for (std::thread& w : writers)
        w.join();
    // Only the first exception caught is rethrown, and only once every thread has joined.
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<uint64_t> ParseNumber(std::string_view text)
{
    int base = 10;
    // The prefix counts only when a digit could follow it. "0x" alone stays decimal, parses "0",
    // stops at 'x' and is rejected.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Empty text, overflow past 64 bits, or any unparsed trailing character all give nullopt.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace datakit
