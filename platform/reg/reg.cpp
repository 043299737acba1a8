/*
 * An INI file stands in for the registry. A key is a [Section] header whose text is a backslash
 * path (such as "HKEY_CURRENT_USER\Software\X"), and a value is a name=value line under it. The
 * file is read once into a cache that holds both the raw lines and the sections parsed from them,
 * and one mutex guards it. Reads search the parsed sections. A write edits a copy of the raw
 * lines, replaces the file atomically, and only then adopts that copy and parses it again, so
 * comments and layout survive. Opened keys are heap records kept in a set of live handles, while
 * the four predefined roots act as their own names.
 */
#include "platform/reg/reg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// An opened key. Handles are checked against the set of live ones before use, so a stale or
// foreign handle is refused rather than dereferenced.
struct HKEY__
{
    // Set to kKeyMagic when the key is opened and zeroed just before delete; KeyPathLocked accepts
    // a handle only if it is in s_openKeys and carries this mark.
    uint32_t magic;
    // Normalised full path starting with the root's name, matched against section headers without
    // regard to case.
    std::string path;
};

namespace
{

constexpr uint32_t kKeyMagic = 0x5245474Bu; // "REGK"

struct RegValue
{
    std::string name;
    std::string value;
    // Index into RegCache::lines, so that setting an existing value rewrites that one line in
    // place.
    size_t line;
};

struct RegSection
{
    std::string path;
    size_t header;   // line of the [Section] header
    size_t lastLine; // last value line: new values go after it, before trailing comments
    std::vector<RegValue> values;
};

struct RegCache
{
    // loaded means the cache has been filled, even from a missing file; found means the file
    // actually opened.
    bool loaded = false;
    bool found = false;
    std::string file;
    std::vector<std::string> lines; // as read, without '\n', so a rewrite keeps them
    // Sections hold line indices into lines, so every change to lines must be followed by
    // ParseLines.
    std::vector<RegSection> sections;
};

// Guards s_cache and s_openKeys; the helpers named ...Locked, and the lookups, assume it is held.
std::mutex s_mutex;
RegCache s_cache;
std::unordered_set<HKEY> s_openKeys;

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII case-insensitive match that does not depend on locale: "Drives" equals "DRIVES".
bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string TrimRight(const std::string& s)
{
    size_t end = s.size();
    while (end > 0 && IsSpace(s[end - 1]))
        --end;
    return s.substr(0, end);
}

std::string Trim(const std::string& s)
{
    std::string t = TrimRight(s);
    size_t begin = 0;
    while (begin < t.size() && IsSpace(t[begin]))
        ++begin;
    return t.substr(begin);
}

// Backslash-separated path with empty components dropped, so "A\\B\" and "A\B" are one key.
std::string NormaliseKeyPath(const std::string& path)
{
    // Example: "\A\\B\" yields "A\B", because each empty piece between backslashes is skipped.
    std::string out;
    size_t i = 0;
    while (i < path.size())
    {
        size_t next = path.find('\\', i);
        if (next == std::string::npos)
            next = path.size();
        if (next > i)
        {
            if (!out.empty())
                out += '\\';
            out.append(path, i, next - i);
        }
        i = next + 1;
    }
    return out;
}

std::string HomeDirectory()
{
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return home;
    // Fallback when HOME is unset or empty: the password database entry for the real user; an
    // empty string if that fails too.
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return "";
}

// An XDG directory variable counts only when it holds an absolute path.
std::string XdgDirectory(const char* variable, const char* fallbackUnderHome)
{
    const char* value = getenv(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    std::string home = HomeDirectory();
    if (home.empty())
        return "";
    return home + "/" + fallbackUnderHome;
}

// Lines starting with ';' or '#' are skipped, as are name=value lines before any valid header. A
// header with no ']' clears the current section, so its lines are ignored until the next good
// header. A repeated header becomes a second section.
void ParseLines(RegCache& cache)
{
    cache.sections.clear();
    RegSection* current = nullptr;
    for (size_t i = 0; i < cache.lines.size(); ++i)
    {
        std::string line = Trim(cache.lines[i]);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[')
        {
            size_t close = line.rfind(']');
            if (close == std::string::npos || close == 0)
            {
                current = nullptr;
                continue;
            }
            // Text after the last ']' is dropped. header and lastLine both start at the header, so
            // a section with no values takes new values right after it.
            cache.sections.push_back({NormaliseKeyPath(Trim(line.substr(1, close - 1))), i, i, {}});
            current = &cache.sections.back();
            continue;
        }
        if (current == nullptr)
            continue;
        // The value is everything after the first '=', without the spaces around it, so that
        // "C = /x" reads as a person means it.
        std::string raw = TrimRight(cache.lines[i]);
        // The first '=' splits the line, so "a=b=c" reads as name "a" and value "b=c".
        size_t eq = raw.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = Trim(raw.substr(0, eq));
        if (name.empty())
            continue;
        current->values.push_back({name, Trim(raw.substr(eq + 1)), i});
        current->lastLine = i;
    }
}

void LoadLocked()
{
    if (s_cache.loaded)
        return;
    // The whole cache is rebuilt, so a load after RegReload starts with no old lines or sections.
    s_cache = RegCache{};
    s_cache.loaded = true;
    s_cache.file = RegFilePath();
    std::ifstream in(s_cache.file, std::ios::binary);
    // With a missing file, lines stay empty and found is false; the first successful set creates
    // the file.
    s_cache.found = in.is_open();
    std::string line;
    // getline drops only '\n'; a '\r' from CRLF stays in the stored line but is trimmed during
    // parsing.
    while (std::getline(in, line))
        s_cache.lines.push_back(line);
    ParseLines(s_cache);
}

// With duplicate headers, the first section with the path wins.
const RegSection* FindSection(const std::string& path)
{
    for (const RegSection& section : s_cache.sections)
        if (SameText(section.path, path))
            return &section;
    return nullptr;
}

// Every section with the path is searched in file order, so a value under a repeated header is
// still found.
const RegValue* FindValue(const std::string& keyPath, const std::string& name)
{
    for (const RegSection& section : s_cache.sections)
    {
        if (!SameText(section.path, keyPath))
            continue;
        for (const RegValue& value : section.values)
            if (SameText(value.name, name))
                return &value;
    }
    return nullptr;
}

const char* RootName(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS)
        return "HKEY_USERS";
    return nullptr;
}

bool KeyPathLocked(HKEY key, std::string& path)
{
    // Roots are returned by name without consulting the live set; they are never allocated.
    if (const char* root = RootName(key))
    {
        path = root;
        return true;
    }
    // The set lookup comes before key->magic is read, so a deleted or foreign pointer is never
    // dereferenced.
    if (key == nullptr || s_openKeys.count(key) == 0 || key->magic != kKeyMagic)
        return false;
    path = key->path;
    return true;
}

bool KeyExistsLocked(const std::string& path)
{
    // A path without a backslash is taken to be a root, which always exists.
    if (path.find('\\') == std::string::npos) // a root
        return true;
    for (const RegSection& section : s_cache.sections)
    {
        if (SameText(section.path, path))
            return true;
        // A key also exists when only a descendant has a header: "A\B" exists given "[A\B\C]" but
        // not given "[A\BC]", because the next character must be a backslash.
        if (section.path.size() > path.size() && section.path[path.size()] == '\\' &&
            SameText(section.path.substr(0, path.size()), path))
            return true;
    }
    return false;
}

// Creates parents first, recursively. An existing non-directory fails, and EEXIST covers another
// creator getting there between stat and mkdir.
bool MakeDirectories(const std::string& dir)
{
    if (dir.empty())
        return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash)))
        return false;
    return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A signal before any byte was written retries; a short write continues from where it
        // stopped.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The new text goes to "<file>.new" beside the target, is flushed, then renamed over it: a
// reader sees the old file or the new one, never half of one. The one fixed name means a write
// killed part-way leaves at most that file, which the next write replaces. Writers in this
// process already hold s_mutex; a lock on the directory keeps another process (the patch
// program beside the game) from using the name at the same time, and dies with its holder.
bool WriteFileAtomically(const std::string& file, const std::vector<std::string>& lines)
{
    size_t slash = file.find_last_of('/');
    // For "/registry.ini" the directory is "/" rather than an empty string.
    std::string dir = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
    if (!MakeDirectories(dir))
        return false;

    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\n";

    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the directory cannot be opened, the write goes ahead without the cross-process lock.
    if (dirFd >= 0)
        while (flock(dirFd, LOCK_EX) != 0 && errno == EINTR)
        {
        }
    auto finish = [&](bool ok)
    {
        if (dirFd >= 0)
        {
            if (ok)
                fsync(dirFd);
            close(dirFd); // drops the lock
        }
        return ok;
    };

    const std::string temp = file + ".new";
    // A leftover may be read-only or a link planted in its place: it is removed, never opened.
    if (unlink(temp.c_str()) != 0 && errno != ENOENT)
        return finish(false);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return finish(false);
    struct stat st;
    // The target's permission bits are copied to the temporary file so the rename keeps them; a
    // new file stays 0600.
    if (stat(file.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    // close can report a delayed write error, so its result counts too.
    ok = (close(fd) == 0) && ok;
    if (ok)
        ok = rename(temp.c_str(), file.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return finish(ok);
}

// A name or value that would not read back as written.
bool FitsOnALine(const std::string& text)
{
    return text.find_first_of("\r\n") == std::string::npos;
}

// The subkey is normalised and appended to the parent's path, and a handle is allocated only for a
// key that exists; the caller owns it until RegCloseKey.
LONG OpenKey(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult)
{
    if (phkResult == nullptr)
        return ERROR_REG_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(s_mutex);
    std::string path;
    if (!KeyPathLocked(hKey, path))
        return ERROR_REG_INVALID_HANDLE;
    LoadLocked();
    // A null or empty subkey gives a new handle to the parent's own path.
    std::string sub = NormaliseKeyPath(lpSubKey != nullptr ? lpSubKey : "");
    if (!sub.empty())
        path += "\\" + sub;
    if (!KeyExistsLocked(path))
        return ERROR_REG_FILE_NOT_FOUND;
    HKEY key = new HKEY__{kKeyMagic, path};
    s_openKeys.insert(key);
    *phkResult = key;
    return ERROR_SUCCESS;
}

} // namespace

// Order of choice: DEZOR_REGISTRY, then $XDG_CONFIG_HOME/dezor/registry.ini or
// ~/.config/dezor/registry.ini, then "registry.ini" relative to the working directory.
std::string RegFilePath(void)
{
    const char* file = getenv("DEZOR_REGISTRY");
    if (file != nullptr && file[0] != '\0')
        return file;
    std::string config = XdgDirectory("XDG_CONFIG_HOME", ".config");
    if (config.empty())
        return "registry.ini";
    return config + "/dezor/registry.ini";
}

BOOL RegFileFound(void)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    LoadLocked();
    return s_cache.found ? TRUE : FALSE;
}

std::string RegDefaultStateDirectory(void)
{
    std::string state = XdgDirectory("XDG_STATE_HOME", ".local/state");
    return state.empty() ? "" : state + "/dezor";
}

// Drive letters are value names in the Drives section, such as "c=/games/c". Only drive C falls
// back to the state directory when it has no entry.
std::string RegDriveDirectory(char letter)
{
    letter = AsciiLower(letter);
    if (letter < 'a' || letter > 'z')
        return "";
    std::string directory;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        LoadLocked();
        if (const RegValue* value = FindValue("Drives", std::string(1, letter)))
            directory = value->value;
    }
    // The mutex is released by now; RegDefaultStateDirectory reads only the environment.
    if (directory.empty() && letter == 'c')
        return RegDefaultStateDirectory();
    return directory;
}

std::string RegWindowsDirectory(void)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    LoadLocked();
    const RegValue* value = FindValue("Drives", "Windows");
    return value != nullptr ? value->value : "";
}

// The next call reads the file again. Open handles stay valid, since s_openKeys is left alone.
void RegReload(void)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_cache = RegCache{};
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult)
{
    return OpenKey(hKey, lpSubKey, phkResult);
}

LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult)
{
    return OpenKey(hKey, lpSubKey, phkResult);
}

LONG RegCloseKey(HKEY hKey)
{
    // Closing a root succeeds and does nothing.
    if (RootName(hKey) != nullptr)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(s_mutex);
    if (hKey == nullptr || s_openKeys.erase(hKey) == 0)
        return ERROR_REG_INVALID_HANDLE;
    hKey->magic = 0;
    delete hKey;
    return ERROR_SUCCESS;
}

// Every value reports REG_SZ, and its size includes the NUL: "abc" gives 4. Without lpcbData the
// call only checks that the value exists. Without lpData it reports the size. A buffer that is too
// small gets ERROR_MORE_DATA and the needed size.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, BYTE* lpData,
                      LPDWORD lpcbData)
{
    if (lpData != nullptr && lpcbData == nullptr)
        return ERROR_REG_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(s_mutex);
    std::string path;
    if (!KeyPathLocked(hKey, path))
        return ERROR_REG_INVALID_HANDLE;
    LoadLocked();
    const RegValue* value = FindValue(path, lpValueName != nullptr ? lpValueName : "");
    if (value == nullptr)
        return ERROR_REG_FILE_NOT_FOUND;
    if (lpType != nullptr)
        *lpType = REG_SZ;
    DWORD size = static_cast<DWORD>(value->value.size() + 1);
    if (lpcbData == nullptr)
        return ERROR_SUCCESS;
    if (lpData == nullptr)
    {
        *lpcbData = size;
        return ERROR_SUCCESS;
    }
    if (*lpcbData < size)
    {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    memcpy(lpData, value->value.c_str(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData)
{
    // Only REG_SZ is stored, and a named value is required.
    if (dwType != REG_SZ || lpValueName == nullptr || (lpData == nullptr && cbData != 0))
        return ERROR_REG_INVALID_PARAMETER;
    std::string name = lpValueName;
    // The text stops at the first NUL or at cbData, whichever comes first.
    const char* text = reinterpret_cast<const char*>(lpData);
    std::string data = text == nullptr ? "" : std::string(text, strnlen(text, cbData));
    // Anything that would parse differently on the next read is refused: a name with surrounding
    // spaces, containing '=', or starting like a header or comment; a line break; or a value with
    // surrounding spaces, which reading would trim.
    if (name.empty() || name != Trim(name) || name.find('=') != std::string::npos ||
        name[0] == '[' || name[0] == ';' || name[0] == '#' || !FitsOnALine(name) ||
        !FitsOnALine(data) || data != Trim(data))
        return ERROR_REG_INVALID_PARAMETER;

    std::lock_guard<std::mutex> lock(s_mutex);
    std::string path;
    if (!KeyPathLocked(hKey, path))
        return ERROR_REG_INVALID_HANDLE;
    LoadLocked();

    // A copy is edited so that a failed write leaves the cache matching the file still on disk.
    std::vector<std::string> lines = s_cache.lines;
    const RegValue* existing = FindValue(path, name);
    const RegSection* section = FindSection(path);
    if (existing != nullptr)
    {
        // The stored spelling of the name is kept, and the line is rebuilt without any original
        // spacing around '='.
        lines[existing->line] = existing->name + "=" + data;
    }
    else if (section != nullptr)
    {
        // Placed after the section's last value line, which keeps it ahead of blank or comment
        // lines that trail the section.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section->lastLine + 1),
                     name + "=" + data);
    }
    else
    {
        // A new section goes at the end of the file, after a blank line unless the file already
        // ends with one.
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.push_back("");
        lines.push_back("[" + path + "]");
        lines.push_back(name + "=" + data);
    }

    if (!WriteFileAtomically(s_cache.file, lines))
        return ERROR_REG_CANTWRITE;
    // Adopted only after the file is written, then parsed again, since inserted lines shift the
    // stored indices.
    s_cache.lines = std::move(lines);
    ParseLines(s_cache);
    return ERROR_SUCCESS;
}
