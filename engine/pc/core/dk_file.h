// Whole-file loading and saving against the two data roots, the DKPR wrapper, and the
// installation's registry settings.
//
// Any data file may be stored as "DKPR", a little-endian 32-bit length N and N data bytes,
// plain or as one gzip stream; the loader returns the data part either way. Other files load
// as they are stored.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// Load kinds.
#define DKLF_AS_GIVEN 0
#define DKLF_HARDDRIVE 1
#define DKLF_CD 2

#define DK_HD_PATH_SIZE 264
#define DK_CD_PATH_SIZE 260
#define DK_MAX_FILE_NAME 259

#define DK_REGISTRY_STRING_SIZE 100

// The file's data on the main heap, or on the temporary heap for the files that are parsed at
// once (".c3d", ".obj", ".bmp", ".sht", ".fon", ".shp", ".hzn", ".trg"); NULL on failure.
void* DkMallocLoadFile(const char* pszName, int nKind);
// Data length of the last load.
uint32_t DkGetLastFileSize(void);
// Why this thread's last load failed, in a few words ("No such file or directory", "drive Q:
// is not in the registry's drive map", ...); "" after a load that succeeded.
const char* DkGetLastLoadError(void);
// Whether the name (as given, drive letters mapped) is a folder that exists.
BOOL DkIsFolder(const char* pszName);
// Whether the file exists under the load kind's root (a folder is no file); says nothing when
// it does not, for files that may well be missing.
BOOL DkFileExists(const char* pszName, int nKind);
// The host path a name stands for, cut to the buffer; FALSE when its drive is not mapped.
BOOL DkGetHostPath(const char* pszName, char* pszOut, uint32_t uSize);
// The file's last modification in seconds since 1970 (the name as given, drive letters mapped):
// 1, or 0 when the file opens but its status cannot be read, or -1 when it cannot be opened or
// is a folder.
int DkGetFileModifiedTime(const char* pszName, int64_t* pnSeconds);
// Writes the buffer as the file's whole new content; FALSE when it could not be written.
BOOL DkSaveFile(const char* pszName, int nKind, const void* pBuffer, uint32_t uLength);
uint32_t DkGetFileSize(const char* pszName, int nKind);

void DkSetHardDrivePath(const char* pszPath);
void DkSetCDPath(const char* pszPath);
// The root with its trailing backslash, or NULL while unset.
const char* DkGetHardDrivePath(void);
const char* DkGetCDPath(void);

// The installation's settings under HKEY_LOCAL_MACHINE\SOFTWARE\Velmorra\Dezor\1.00.
// The string reader's buffer is overwritten by every call.
char* DkRegGetString(const char* pszValueName);
// Writes a string value under the same key, which must exist; FALSE when the key is missing,
// the text cannot be kept on one line of the file as it is (a line break, blanks at either
// end) or the registry file could not be written (it is then left as it was).
BOOL DkRegSetString(const char* pszValueName, const char* pszValue);
// The registry file the settings come from, and whether it could be read.
const char* DkRegGetFilePath(void);
BOOL DkRegFileFound(void);
int16_t DkRegGetLanguage(void);
// The registry's name of language 0-4 ("ENGLISH" ... "ITALIAN"; any other number: "ENGLISH"),
// which is also the name of the language's folder of pictures.
const char* DkRegGetLanguageName(int nLanguage);
int DkRegGetHardware(void);

// Test hook: forgets both roots.
void DkResetDataPathsForTests(void);
