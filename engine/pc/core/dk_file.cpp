/*
 * Loads whole files into heap blocks, saves files, keeps the two data roots and reads and writes
 * the game's registry values. A load joins the root of its kind to the name, maps it to a host
 * path and opens it with zlib's reader, which also reads plain files. A file starting with "DKPR"
 * and a 4-byte little-endian length is read through that reader as the wrapped data; any other
 * file is read again, as the bytes on disk, by LoadRaw. Blocks for the extensions in
 * kTemporaryExtensions come from the temporary heap, the rest from the main heap. Every load
 * clears and sets the calling thread's error text and may update the shared last size. Saves go to
 * a ".new" file that replaces the target only once it is complete. Each registry call opens the
 * key chain and closes it again.
 */
#include "engine/pc/core/dk_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "engine/common/dk_heap.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/main.h"
#include "platform/fs/fs.h"
#include "platform/reg/reg.h"
#include "platform/win/win.h"

namespace
{

// The root ends in a backslash once set. The flag tells an unset root, which is reported on use,
// apart from one that has been set.
char gszHardDrivePath[DK_HD_PATH_SIZE];
BOOL gboHardDrivePathSet = FALSE;
char gszCDPath[DK_CD_PATH_SIZE];
BOOL gboCDPathSet = FALSE;
// Shared by every thread. It is set once a load knows its size: after allocation for a wrapped
// file, and before the read for a raw one, so a raw load that then fails still changes it.
uint32_t guLastFileSize = 0;
// Why the thread's last load failed; empty after one that succeeded.
thread_local std::string gsLastLoadError;

// gzread takes an unsigned int and answers with an int; larger files are read in pieces.
constexpr unsigned kReadPiece = 1u << 30;

// Matched against the last four characters of the full name, lowercased.
const char* const kTemporaryExtensions[] = {".c3d", ".obj", ".bmp", ".sht",
                                            ".fon", ".shp", ".hzn", ".trg"};

// The root the kind names ("" for a name used as given), reporting an unset one.
const char* RootFor(int nKind, const char* pszUnsetHD, const char* pszUnsetCD)
{
    // The CD root is used only when a CD message is passed; DkSaveFile passes none. An unset root
    // is reported and still used, which gives the name as given when the root is empty.
    if (nKind == DKLF_HARDDRIVE)
    {
        if (!gboHardDrivePathSet)
            DKREPORT(pszUnsetHD);
        return gszHardDrivePath;
    }
    if (nKind == DKLF_CD && pszUnsetCD != nullptr)
    {
        if (!gboCDPathSet)
            DKREPORT(pszUnsetCD);
        return gszCDPath;
    }
    return "";
}

// The name a load reads: the root of its kind (an unset one reported) followed by the name.
std::string LoadName(const char* pszName, int nKind)
{
    // For example, a hard drive root "C:\Game\" and the name "data\car.c3d" give
    // "C:\Game\data\car.c3d". DKLF_AS_GIVEN leaves the name unchanged.
    return std::string(
               RootFor(nKind,
                       "DkMallocLoadFile() : HardDrive path has not been set.\nUse "
                       "DkSetHardDrivePath()",
                       "DkMallocLoadFile() : CD path has not been set.\nUse DkSetCDPath()")) +
           pszName;
}

// Files parsed at once go to the one-block temporary heap.
void* AllocateFor(const std::string& fullName, uint32_t uBytes)
{
    // The extension test ignores case, so "CAR.C3D" and "car.c3d" both go to the temporary heap. A
    // name shorter than four characters always goes to the main heap.
    bool temporary = false;
    if (fullName.size() >= 4)
    {
        char ext[5];
        for (int i = 0; i < 4; ++i)
            ext[i] = static_cast<char>(
                std::tolower(static_cast<unsigned char>(fullName[fullName.size() - 4 + i])));
        ext[4] = '\0';
        for (const char* known : kTemporaryExtensions)
            if (std::strcmp(ext, known) == 0)
                temporary = true;
    }
    return temporary ? DkTempHeapAlloc(uBytes) : DkHeapAlloc(uBytes);
}

// Reads up to uBytes through the gzip reader; the count read.
uint32_t GzReadAll(gzFile file, unsigned char* pTo, uint32_t uBytes)
{
    uint32_t done = 0;
    while (done < uBytes)
    {
        unsigned piece = uBytes - done < kReadPiece ? uBytes - done : kReadPiece;
        int got = gzread(file, pTo + done, piece);
        // A result of zero (end of data) or less (error) stops the loop. The caller compares the
        // count with what it asked for.
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

void* LoadWrapped(gzFile file, const std::string& fullName, uint32_t uLength)
{
    // The largest 32-bit length is refused, the same value LoadRaw treats as an unreadable size.
    if (uLength == 0xFFFFFFFFu)
    {
        gsLastLoadError = "its DKPR record has no length";
        DKREPORT("DkMallocLoadFile() : Error getting file size");
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(AllocateFor(fullName, uLength));
    if (block == nullptr)
    {
        gsLastLoadError = DkFormatString("no memory for its %u bytes", uLength);
        return nullptr;
    }
    guLastFileSize = uLength;
    uint32_t got = GzReadAll(file, block, uLength);
    if (got != uLength)
    {
        gsLastLoadError =
            DkFormatString("its DKPR record promises %u bytes and holds %u", uLength, got);
        // A wrapper that promises more than it holds is a damaged file, not a shorter one.
        DKREPORT(DkFormatString("DkMallocLoadFile() : Only read %d bytes of %d", (int)got,
                                (int)uLength));
        return nullptr;
    }
    return block;
}

void* LoadRaw(const std::string& fullName)
{
    HANDLE file = CreateFileA(fullName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        gsLastLoadError = "it cannot be opened";
        DKREPORT(DkFormatString("*** Error opening file '%s' for input.", fullName.c_str()));
        return nullptr;
    }
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    // A non-zero high word means the file holds 4 GiB or more. That file, a failed size query and
    // a size of exactly 0xFFFFFFFF are all refused before anything is allocated.
    if ((size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || high != 0 ||
        size == 0xFFFFFFFFu)
    {
        gsLastLoadError = "its size cannot be read";
        DKREPORT("DkMallocLoadFile() : Error getting file size");
        CloseHandle(file);
        return nullptr;
    }
    void* block = AllocateFor(fullName, size);
    guLastFileSize = size;
    DWORD got = 0;
    // One ReadFile call must deliver the whole size. A short read is a failure, and the block is
    // not freed here.
    if (block == nullptr || !ReadFile(file, block, size, &got, nullptr) || got != size)
    {
        gsLastLoadError = block == nullptr
                              ? DkFormatString("no memory for its %u bytes", (unsigned)size)
                              : DkFormatString("only %u of its %u bytes could be read",
                                               (unsigned)got, (unsigned)size);
        DKREPORT(
            DkFormatString("DkMallocLoadFile() : Only read %d bytes of %d", (int)got, (int)size));
        CloseHandle(file);
        return nullptr;
    }
    CloseHandle(file);
    return block;
}

} // namespace

void* DkMallocLoadFile(const char* pszName, int nKind)
{
    // Cleared first, so a load that succeeds leaves an empty error text.
    gsLastLoadError.clear();
    if (pszName == nullptr)
    {
        gsLastLoadError = "no file name";
        DKREPORT(DkFormatString("*** Error opening file '%s' for input.", "(null)"));
        return nullptr;
    }
    std::string fullName = LoadName(pszName, nKind);
    // The limit applies to the full name, root included, not only to the name passed in.
    if (fullName.size() > DK_MAX_FILE_NAME)
    {
        gsLastLoadError = "its name is too long";
        DKREPORT("DkMallocLoadFile() : Filename too long");
        return nullptr;
    }

    std::string hostName;
    // The host path comes from the registry's drive map. A name whose drive is not mapped is not
    // opened at all, and its error text uses the first character of the full name as the drive
    // letter.
    const bool boMapped = FsHostPath(fullName.c_str(), hostName);
    // errno is cleared so that an error left over from an earlier call is not blamed on this open.
    errno = 0;
    gzFile file = boMapped ? gzopen(hostName.c_str(), "rb") : nullptr;
    if (file == nullptr)
    {
        if (!boMapped)
            gsLastLoadError =
                DkFormatString("drive %c: is not in the registry's drive map", fullName[0]);
        else
            gsLastLoadError = errno != 0 ? std::strerror(errno) : "it cannot be opened";
        DKREPORT(DkFormatString("*** Error opening file '%s' for input.", fullName.c_str()));
        return nullptr;
    }

    unsigned char header[8];
    int got = gzread(file, header, sizeof header);
    // Fewer than 8 bytes, or any other first four bytes, means the file is not wrapped, and it is
    // loaded raw.
    if (got == 8 && header[0] == 'D' && header[1] == 'K' && header[2] == 'P' && header[3] == 'R')
    {
        // The length is little-endian: bytes 10 00 00 00 give 16, and 00 01 00 00 give 256.
        uint32_t length = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
                          static_cast<uint32_t>(header[6]) << 16 |
                          static_cast<uint32_t>(header[7]) << 24;
        // A plain wrapper holds its data after the 8-byte header: one that claims more than the
        // file holds is damaged, and is refused before the heap gives it a block.
        struct stat info;
        // The check applies only when zlib reads the file as plain bytes, because the size on disk
        // of a compressed file says nothing about its data. For example, a 20-byte file claiming
        // 16 holds 12 and is refused.
        if (gzdirect(file) && stat(hostName.c_str(), &info) == 0 && info.st_size >= 8 &&
            length != 0xFFFFFFFFu && static_cast<uint64_t>(info.st_size) - 8 < length)
        {
            const uint32_t uHeld = static_cast<uint32_t>(info.st_size - 8);
            gsLastLoadError =
                DkFormatString("its DKPR record promises %u bytes and holds %u", length, uHeld);
            DKREPORT(DkFormatString("DkMallocLoadFile() : Only read %d bytes of %d",
                                    static_cast<int>(uHeld), static_cast<int>(length)));
            gzclose(file);
            return nullptr;
        }
        void* block = LoadWrapped(file, fullName, length);
        gzclose(file);
        return block;
    }
    // LoadRaw opens the file again and returns its bytes from the start as they are on disk. A
    // compressed file without the record therefore comes back still compressed.
    gzclose(file);
    return LoadRaw(fullName);
}

uint32_t DkGetLastFileSize(void)
{
    return guLastFileSize;
}

const char* DkGetLastLoadError(void)
{
    return gsLastLoadError.c_str();
}

BOOL DkIsFolder(const char* pszName)
{
    // Only attributes equal to FILE_ATTRIBUTE_DIRECTORY alone count as a folder; a directory
    // carrying any other attribute bit reads as FALSE.
    return pszName != nullptr && GetFileAttributesA(pszName) == FILE_ATTRIBUTE_DIRECTORY ? TRUE
                                                                                         : FALSE;
}

BOOL DkFileExists(const char* pszName, int nKind)
{
    if (pszName == nullptr)
        return FALSE;
    const DWORD dwAttributes = GetFileAttributesA(LoadName(pszName, nKind).c_str());
    // The name is joined to its kind's root first. Anything whose attributes are exactly the
    // directory value counts as not existing.
    return dwAttributes != INVALID_FILE_ATTRIBUTES && dwAttributes != FILE_ATTRIBUTE_DIRECTORY
               ? TRUE
               : FALSE;
}

// Returns -1 for null arguments, a name with no host mapping, a file that cannot be opened, or one
// that is not a regular file. It returns 0 when fstat fails, and 1 with the seconds stored on
// success. The name is mapped as given, with no root added.
int DkGetFileModifiedTime(const char* pszName, int64_t* pnSeconds)
{
    std::string host;
    if (pszName == nullptr || pnSeconds == nullptr || !FsHostPath(pszName, host))
        return -1;
    const int nFile = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFile < 0)
        return -1;
    struct stat status = {};
    const bool boStatus = fstat(nFile, &status) == 0;
    close(nFile);
    if (!boStatus)
        return 0;
    if (!S_ISREG(status.st_mode))
        return -1;
    *pnSeconds = static_cast<int64_t>(status.st_mtime);
    return 1;
}

BOOL DkGetHostPath(const char* pszName, char* pszOut, uint32_t uSize)
{
    std::string host;
    if (pszName == nullptr || pszOut == nullptr || uSize == 0 || !FsHostPath(pszName, host))
        return FALSE;
    // The host path is cut to uSize - 1 characters if it is longer, and TRUE is still returned.
    std::snprintf(pszOut, uSize, "%s", host.c_str());
    return TRUE;
}

namespace
{
// The system's words for why the call just made failed: the host's own error, or the call's
// result code when it set none.
std::string FailureText(int nErrno)
{
    // errno is used when set. Otherwise the system's last error code is shown, as in "error 5".
    if (nErrno != 0)
        return std::strerror(nErrno);
    return DkFormatString("error %u", static_cast<unsigned>(GetLastError()));
}

void ReportWriteFailure(const std::string& fullName, int nErrno)
{
    DKREPORT(DkFormatString("DkSaveFile() : WriteFile() call failed (%s: %s)", fullName.c_str(),
                            FailureText(nErrno).c_str()));
}
} // namespace

BOOL DkSaveFile(const char* pszName, int nKind, const void* pBuffer, uint32_t uLength)
{
    if (pszName == nullptr)
    {
        DKREPORT("DkSaveFile() : NULL filename");
        return FALSE;
    }
    // Only these two kinds can be saved. Any other kind is reported and then saved with the name
    // as given.
    if (nKind != DKLF_AS_GIVEN && nKind != DKLF_HARDDRIVE)
    {
        DKREPORT("DkSaveFile() : Incorrect save type");
        nKind = DKLF_AS_GIVEN;
    }
    std::string fullName =
        std::string(RootFor(nKind,
                            "DkSaveFile() : HardDrive path has not been set.\nUse "
                            "DkSetHardDrivePath()",
                            nullptr)) +
        pszName;
    // Both limits are checked: the bare name against MAX_PATH, and the full name against the hard
    // drive root's buffer.
    if (std::strlen(pszName) >= MAX_PATH || fullName.size() > DK_HD_PATH_SIZE - 1)
    {
        DKREPORT("DkSaveFile() : Filename is longer than MAX_PATH");
        return FALSE;
    }
    // A null buffer is accepted only with a length of zero, which writes an empty file.
    if (pBuffer == nullptr && uLength != 0)
    {
        DKREPORT(DkFormatString("DkSaveFile() : WriteFile() call failed (%s)", fullName.c_str()));
        return FALSE;
    }

    // The new content goes to a file beside the old one and replaces it only once it is all
    // written and on the disk, so a failed save leaves the previous file as it was. A ".new"
    // left by a save that was cut short is written over. The rename is written through to the
    // directory, so that after a power loss the name holds the new file or the old one.
    std::string tempName = fullName + ".new";
    errno = 0;
    HANDLE file = CreateFileA(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        DKREPORT(DkFormatString("DkSaveFile() : Could not create file %s (%s)", fullName.c_str(),
                                FailureText(errno).c_str()));
        return FALSE;
    }
    DWORD written = 0;
    BOOL ok = TRUE;
    errno = 0;
    if (!WriteFile(file, pBuffer, uLength, &written, nullptr))
    {
        ReportWriteFailure(fullName, errno);
        ok = FALSE;
    }
    else if (written != uLength)
    {
        DKREPORT("DkSaveFile() : Incorrect number of bytes written.");
        ok = FALSE;
    }
    errno = 0;
    if (ok && !FlushFileBuffers(file))
    {
        ReportWriteFailure(fullName, errno);
        ok = FALSE;
    }
    errno = 0;
    // The handle is closed on every path. A close failure is reported only when nothing failed
    // before it, so the first failure is the one reported.
    if (!CloseHandle(file) && ok)
    {
        ReportWriteFailure(fullName, errno);
        ok = FALSE;
    }
    errno = 0;
    if (ok && !MoveFileExA(tempName.c_str(), fullName.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        DKREPORT(DkFormatString("DkSaveFile() : Could not create file %s (%s)", fullName.c_str(),
                                FailureText(errno).c_str()));
        ok = FALSE;
    }
    // Whatever failed, the partial ".new" file is removed and the old file stays untouched.
    if (!ok)
        DeleteFileA(tempName.c_str());
    return ok;
}

// Returns 0 both for a missing or unreadable file and for an empty one. Only the report tells them
// apart.
uint32_t DkGetFileSize(const char* pszName, int nKind)
{
    std::string fullName = LoadName(pszName != nullptr ? pszName : "", nKind);
    HANDLE file = CreateFileA(fullName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        DKREPORT(DkFormatString("DkGetFileSize() : Couldn't open file %s", fullName.c_str()));
        return 0;
    }
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    CloseHandle(file);
    if ((size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || high != 0)
    {
        DKREPORT(
            DkFormatString("DkGetFileSize() : Error getting size of file %s", fullName.c_str()));
        return 0;
    }
    return size;
}

void DkSetHardDrivePath(const char* pszPath)
{
    if (pszPath == nullptr)
    {
        DKREPORT("DkSetHardDrivePath() : NULL string");
        MessageBoxA(ghWnd, "Error : No HD path specified", "Error Message", MB_ICONWARNING);
        DkRequestQuit();
        return;
    }
    size_t length = std::strlen(pszPath);
    // At most 260 characters are taken. A missing trailing backslash is added, so "C:\Game"
    // becomes "C:\Game\", and an empty path becomes "\".
    if (length > 260)
    {
        // The root keeps its previous value rather than overflow.
        DKREPORT("DkSetHardDrivePath() : String too long");
        return;
    }
    std::memcpy(gszHardDrivePath, pszPath, length + 1);
    if (length == 0 || gszHardDrivePath[length - 1] != '\\')
    {
        gszHardDrivePath[length] = '\\';
        gszHardDrivePath[length + 1] = '\0';
    }
    gboHardDrivePathSet = TRUE;
}

void DkSetCDPath(const char* pszPath)
{
    if (pszPath == nullptr)
    {
        DKREPORT("DkSetCDPath() : NULL string");
        MessageBoxA(ghWnd, "Error : No CD path specified", "Error Message", MB_ICONWARNING);
        DkRequestQuit();
        return;
    }
    size_t length = std::strlen(pszPath);
    // The limit leaves room for the added backslash and the terminator.
    if (length > DK_CD_PATH_SIZE - 2)
    {
        DKREPORT("DkSetCDPath() : String too long");
        return;
    }
    // Always one more backslash, even after one that is already there.
    std::memcpy(gszCDPath, pszPath, length);
    gszCDPath[length] = '\\';
    gszCDPath[length + 1] = '\0';
    gboCDPathSet = TRUE;
}

const char* DkGetHardDrivePath(void)
{
    // Returns null until a root has been set, so callers can tell that no root exists.
    return gboHardDrivePathSet ? gszHardDrivePath : nullptr;
}

const char* DkGetCDPath(void)
{
    return gboCDPathSet ? gszCDPath : nullptr;
}

// Both roots become empty and unset, so the next load or save of those kinds reports the missing
// root again.
void DkResetDataPathsForTests(void)
{
    gszHardDrivePath[0] = '\0';
    gszCDPath[0] = '\0';
    gboHardDrivePathSet = FALSE;
    gboCDPathSet = FALSE;
}

namespace
{

// Opens the game's key one level at a time, as the installation wrote them; a missing level
// leaves NULL from there on. keys[4] is the game's key.
void OpenGameKey(HKEY (&keys)[5])
{
    // A null subkey opens a new handle to HKEY_LOCAL_MACHINE itself. Each later level is opened
    // inside the one before, and any failure leaves that level and every deeper one null.
    static const char* const kLevels[] = {"SOFTWARE", "Velmorra", "Dezor", "1.00"};
    for (HKEY& key : keys)
        key = nullptr;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &keys[0]);
    for (int i = 0; i < 4; ++i)
        if (keys[i] == nullptr ||
            RegOpenKeyExA(keys[i], kLevels[i], 0, KEY_READ, &keys[i + 1]) != ERROR_SUCCESS)
            keys[i + 1] = nullptr;
}

// Keys are closed from the deepest up. Null entries, left by levels that did not open, are
// skipped.
void CloseGameKey(HKEY (&keys)[5])
{
    for (int i = 4; i >= 0; --i)
        if (keys[i] != nullptr)
            RegCloseKey(keys[i]);
}

} // namespace

char* DkRegGetString(const char* pszValueName)
{
    // One static buffer serves every call, so each call overwrites the text returned by the
    // previous one.
    static char szValue[DK_REGISTRY_STRING_SIZE];
    HKEY keys[5];
    OpenGameKey(keys);
    DWORD type = REG_NONE;
    DWORD size = sizeof szValue;
    // A missing key chain is treated as a missing value, and the result is an empty string.
    LONG result = keys[4] != nullptr ? RegQueryValueExA(keys[4], pszValueName, nullptr, &type,
                                                        reinterpret_cast<BYTE*>(szValue), &size)
                                     : ERROR_REG_FILE_NOT_FOUND;
    CloseGameKey(keys);

    if (result != ERROR_SUCCESS)
        szValue[0] = '\0';
    // The last byte is forced to a terminator, because a stored value may fill the buffer or may
    // not be a string at all.
    szValue[sizeof szValue - 1] = '\0';
    return szValue;
}

BOOL DkRegSetString(const char* pszValueName, const char* pszValue)
{
    if (pszValueName == nullptr || pszValue == nullptr)
        return FALSE;
    HKEY keys[5];
    OpenGameKey(keys);
    // The terminator is stored with the text, as a string value is written.
    LONG result = keys[4] != nullptr ? RegSetValueExA(keys[4], pszValueName, 0, REG_SZ,
                                                      reinterpret_cast<const BYTE*>(pszValue),
                                                      static_cast<DWORD>(std::strlen(pszValue) + 1))
                                     : ERROR_REG_FILE_NOT_FOUND;
    CloseGameKey(keys);
    return result == ERROR_SUCCESS ? TRUE : FALSE;
}

const char* DkRegGetFilePath(void)
{
    // Refreshed on each call. The pointer stays valid until the next call replaces the text.
    static std::string sPath;
    sPath = RegFilePath();
    return sPath.c_str();
}

BOOL DkRegFileFound(void)
{
    return RegFileFound();
}

namespace
{
const char* const kRegistryLanguages[] = {"ENGLISH", "FRENCH", "GERMAN", "SPANISH", "ITALIAN"};
} // namespace

int16_t DkRegGetLanguage(void)
{
    const char* value = DkRegGetString("Language");
    // The comparison is case-sensitive. "FRENCH" gives 1, while "French", an empty value or a
    // missing value all give 0.
    for (int16_t i = 0; i < 5; ++i)
        if (std::strcmp(value, kRegistryLanguages[i]) == 0)
            return i;
    return 0;
}

const char* DkRegGetLanguageName(int nLanguage)
{
    // Any index outside 0 to 4 reads as the first name.
    return kRegistryLanguages[nLanguage >= 0 && nLanguage < 5 ? nLanguage : 0];
}

int DkRegGetHardware(void)
{
    // The leading decimal digits; a number too large for an int reads as the nearest one.
    long value = std::strtol(DkRegGetString("Hardware"), nullptr, 10);
    // strtol reads the leading digits after any spaces, and text with none gives 0. "12abc" gives
    // 12, and values beyond int's range are clamped to its limits.
    if (value > 0x7FFFFFFFL)
        return 0x7FFFFFFF;
    if (value < -0x7FFFFFFFL - 1)
        return -0x7FFFFFFF - 1;
    return static_cast<int>(value);
}
