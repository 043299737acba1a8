// Saved-game slots as the front end's tests make them: the data kit's slot files with the fields
// the load-game list, its summary and the load read, every other byte zero, put in the
// installation's save folder with a modification time of the test's choosing.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "game/hud/savegame.h"
#include "tools/datakit/file_io.h"
#include "tools/datakit/save_slot_writer.h"

struct Slot
{
    const char* pszName = "ANNA"; // player 1's, up to 12 bytes, without an end at 12
    uint8_t uCar1 = 2;            // record 150
    uint8_t uCar2 = 3;            // record 306
    uint8_t uSelection = 0x21;    // record 328: country, stage index << 4
    uint8_t uStages = 6;          // record 325
    uint8_t uType = 0x04;         // record 326: mode, players << 2, special 5, secret 6
    uint8_t uDifficulty = 1;      // record 1,702
    int nPlayer1Entrant = -1;     // the entrant with player 1's bit, or none
    uint8_t aPoints[8] = {};      // its points per rally
    // Player 1's initials, the field right behind the name: what a reader past a name of twelve
    // would show.
    const char* pszInitials = "XYZ";
    const char* pszSecondName = ""; // player 2's, up to 12 bytes
    // The seal's key; by default 0xAA000000 with the selection in its low byte.
    std::optional<uint32_t> uKey = std::nullopt;
};

inline datakit::SaveSlotFields SlotFields(const Slot& s)
{
    datakit::SaveSlotFields f;
    f.name = s.pszName;
    f.initials = std::string(s.pszInitials).substr(0, 3);
    f.name2 = s.pszSecondName;
    f.car = s.uCar1;
    f.car2 = s.uCar2;
    f.rally = s.uSelection & 0x0F;
    f.stage = s.uSelection >> 4;
    f.stages = s.uStages;
    f.type = s.uType;
    f.difficulty = s.uDifficulty;
    f.entrant = s.nPlayer1Entrant;
    std::copy(std::begin(s.aPoints), std::end(s.aPoints), f.points.begin());
    f.key = s.uKey.value_or(0xAA000000u | s.uSelection);
    return f;
}

inline SaveSlotRecord RecordOf(const std::vector<uint8_t>& bytes)
{
    SaveSlotRecord record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

// The record the data kit writes for the slot.
inline SaveSlotRecord MakeSlot(const Slot& s)
{
    return RecordOf(datakit::FormatSaveSlot(SlotFields(s)));
}

// The record with right validity words for the key given.
inline void SealSlot(SaveSlotRecord& record, uint32_t uKey)
{
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(&record),
                               reinterpret_cast<const uint8_t*>(&record) + sizeof record);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(uKey >> (8 * i));
    record = RecordOf(datakit::SealSaveSlot(bytes));
}

// A local time of day.
struct SlotDate
{
    int nYear, nMonth, nDay, nHour, nMinute, nSecond; // month 1-12
};

// The seconds of a local time.
inline time_t SlotTime(const SlotDate& d)
{
    std::tm t{};
    t.tm_year = d.nYear - 1900;
    t.tm_mon = d.nMonth - 1;
    t.tm_mday = d.nDay;
    t.tm_hour = d.nHour;
    t.tm_min = d.nMinute;
    t.tm_sec = d.nSecond;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The date text the game shows for a file of that time: the C library's form ("Sat Dec 12
// 10:15:00 2026" and a line feed), upper-cased.
inline std::string SlotDateText(time_t when)
{
    std::tm t{};
    localtime_r(&when, &t);
    char sz[64];
    std::strftime(sz, sizeof sz, "%a %b %e %H:%M:%S %Y\n", &t);
    std::string text = sz;
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
inline std::string SlotDateText(const SlotDate& d)
{
    return SlotDateText(SlotTime(d));
}

inline const SlotDate kSlotDate = {2002, 5, 3, 9, 41, 7};

// The slot file of slot n under a hard-disk root.
inline std::filesystem::path SlotPath(const std::filesystem::path& hardDisk, int nSlot)
{
    return hardDisk / "save" / ("SAVESLOT" + std::to_string(nSlot) + ".dks");
}

// Writes the bytes as slot n's file under the hard-disk root, modified at the date given.
inline void PutSlotFile(const std::filesystem::path& hardDisk, int nSlot,
                        const std::vector<uint8_t>& bytes, const SlotDate& date = kSlotDate)
{
    const std::filesystem::path path = SlotPath(hardDisk, nSlot);
    std::filesystem::create_directories(path.parent_path());
    datakit::WriteFileAtomically(path, bytes);
    const timespec times[2] = {{SlotTime(date), 0}, {SlotTime(date), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline void PutSlotFile(const std::filesystem::path& hardDisk, int nSlot,
                        const SaveSlotRecord& record, const SlotDate& date = kSlotDate)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    PutSlotFile(hardDisk, nSlot, std::vector<uint8_t>(p, p + sizeof record), date);
}
