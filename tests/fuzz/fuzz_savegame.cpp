// The twelve saved-game slots over files of any content. The input is split at each "SLOT" into
// pieces: piece n (0 to 11) is written as slot n's file "SAVE\SAVESLOTn.dks" under the hard-disk
// root, and a slot past the last piece has no file. The slots are loaded, and for each slot its
// validity, record, line and date are checked against the file: a slot is valid when the bytes
// the file layer gives for it are exactly 1,708 with the right magic, length and check word,
// its record is those bytes, its line is the one its record makes; the date is the file's
// modification time, "EMPTY SLOT" without a file. Every piece, cut or padded to a record, also
// makes its summary and its line on a wide and a narrow screen, into buffers of every size up to
// the line's and past it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/common/dk_heap.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "game/data/gameinfo.h"
#include "game/hud/savegame.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

constexpr char kSeparator[] = "SLOT";
constexpr size_t kSeparatorSize = 4;

void Expect(bool boHolds, int nLine = __builtin_LINE())
{
    if (boHolds)
        return;
    std::fprintf(stderr, "fuzz_savegame: the expectation of line %d failed\n", nLine);
    std::abort();
}

uint32_t Get32(const uint8_t* p)
{
    return GameInfo_Get32(p);
}

// The validity rule, read without the module.
bool Valid(const std::vector<uint8_t>& b)
{
    return b.size() == SAVE_SLOT_SIZE && Get32(b.data() + 4) == 0x12348765u &&
           Get32(b.data() + 8) == 1680 && Get32(b.data() + 1704) == ~Get32(b.data());
}

std::string SlotName(int nSlot)
{
    return "SAVE\\SAVESLOT" + std::to_string(nSlot) + ".dks";
}

std::string SlotHostPath(int nSlot)
{
    return fuzz::DriveCPath("save/SAVESLOT" + std::to_string(nSlot) + ".dks");
}

// The C library's date text of the file's modification time, upper-cased.
std::string DateText(const std::string& path)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0)
        return "";
    std::tm t{};
    localtime_r(&status.st_mtime, &t);
    char sz[64];
    std::strftime(sz, sizeof sz, "%a %b %e %H:%M:%S %Y\n", &t);
    std::string text = sz;
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The line of a record in a buffer of nSize bytes: what fits, ended.
std::string Line(const SaveSlotRecord& record, int nSize)
{
    // One byte more than given, which must stay as it was.
    std::vector<char> text(static_cast<size_t>(nSize) + 1, '\x7F');
    SaveGame_FormatSlotText(text.data(), nSize, &record);
    Expect(text.back() == '\x7F');
    if (nSize == 0)
        return "";
    const size_t uLength = strnlen(text.data(), static_cast<size_t>(nSize));
    Expect(uLength < static_cast<size_t>(nSize));
    return std::string(text.data(), uLength);
}

// The line at full size: within 260 characters, and every smaller buffer holds its beginning.
std::string CheckLine(const SaveSlotRecord& record)
{
    const std::string line = Line(record, SAVE_SLOT_TEXT_SIZE + 40);
    Expect(line.size() < SAVE_SLOT_TEXT_SIZE);
    Expect(Line(record, SAVE_SLOT_TEXT_SIZE) == line);
    for (int nSize : {0, 1, 2, 5, 17, 64})
        Expect(line.rfind(Line(record, nSize), 0) == 0);
    // The name comes first, read within its twelve bytes.
    const char* pszName = reinterpret_cast<const char*>(&record) + SAVE_PLAYERS;
    const std::string name(pszName, strnlen(pszName, PLAYER_NAME_SIZE));
    const size_t uShown =
        d2d != nullptr && d2d->nWidth < 512 ? std::min<size_t>(name.size(), 3) : name.size();
    Expect(line.rfind(name.substr(0, uShown) + " - ", 0) == 0);
    return line;
}

void CheckSummary(const SaveSlotRecord& record)
{
    uint8_t aSummary[3] = {0, 0, 0xB0};
    Expect(SaveGame_PackSummary(aSummary, &record) == aSummary);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    Expect(aSummary[2] == (0xB0 | (p[150] & 0x0F)));
    Expect((aSummary[1] >> 6) == (p[1702] & 3));
    // The next stage's number, from 1, fits its three bits while the rally has at most seven
    // stages (three at difficulty 0); a file's larger count can wrap it.
    const int nStage = (aSummary[1] >> 3) & 7;
    const int nStages = (p[1702] & 3) == 0 ? 3 : p[SAVE_COUNTRY_WORD + 1] & 0x0F;
    if (nStages <= 7)
        Expect(nStage >= 1);
}

// A narrow screen's width for the lines: the display record's width alone is read.
DK_D2D gNarrowScreen;

void SetUp()
{
    // The hard-disk root on memory when it can be: every input writes its files.
    if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 0);
    fuzz::InitEngineHeaps(1024 * 1024, 64 * 1024);
    std::filesystem::create_directories(fuzz::DriveCPath("save"));
    DkSetHardDrivePath("c:\\");
    gNarrowScreen.nWidth = 320;
    gNarrowScreen.nHeight = 240;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool boReady = []
    {
        SetUp();
        return true;
    }();
    (void)boReady;

    // The pieces, as files.
    std::vector<std::vector<uint8_t>> pieces;
    size_t uAt = 0;
    while (pieces.size() < SAVE_SLOTS)
    {
        const uint8_t* pEnd = size - uAt >= kSeparatorSize
                                  ? static_cast<const uint8_t*>(
                                        memmem(data + uAt, size - uAt, kSeparator, kSeparatorSize))
                                  : nullptr;
        const size_t uEnd = pEnd != nullptr ? static_cast<size_t>(pEnd - data) : size;
        pieces.emplace_back(data + uAt, data + uEnd);
        if (pEnd == nullptr)
            break;
        uAt = uEnd + kSeparatorSize;
    }
    SaveGame_FreeSlots();
    DkHeapReset();
    DkTempHeapReset();
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        const std::string path = SlotHostPath(n);
        if (static_cast<size_t>(n) < pieces.size())
            fuzz::WriteFile(path, pieces[static_cast<size_t>(n)].data(),
                            pieces[static_cast<size_t>(n)].size());
        else
            std::remove(path.c_str());
    }
    // What the file layer gives for each (a wrapped file gives its data part).
    std::vector<std::optional<std::vector<uint8_t>>> loaded;
    for (int n = 0; n < SAVE_SLOTS; ++n)
        loaded.push_back(static_cast<size_t>(n) < pieces.size()
                             ? fuzz::LoadedBytes(("c:\\" + SlotName(n)).c_str())
                             : std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{}));

    for (DK_D2D* pScreen : {static_cast<DK_D2D*>(nullptr), &gNarrowScreen})
    {
        d2d = pScreen;
        Expect(SaveGame_LoadAllSlots() == TRUE);
        for (int n = 0; n < SAVE_SLOTS; ++n)
        {
            const std::optional<std::vector<uint8_t>>& bytes = loaded[static_cast<size_t>(n)];
            const bool boValid = bytes && Valid(*bytes);
            Expect(SaveGame_IsSlotValid(n) == (boValid ? TRUE : FALSE));
            const SaveSlotRecord* pRecord = SaveGame_GetSlot(n);
            Expect((pRecord != nullptr) == (SaveGame_IsSlotValid(n) != FALSE));
            if (pRecord == nullptr)
            {
                Expect(SaveGame_GetSlotText(n)[0] == '\0');
                continue;
            }
            Expect(std::memcmp(pRecord, bytes->data(), SAVE_SLOT_SIZE) == 0);
            Expect(CheckLine(*pRecord) == SaveGame_GetSlotText(n));
            CheckSummary(*pRecord);
        }
        // Every piece as a record, whatever its validity.
        for (const std::vector<uint8_t>& piece : pieces)
        {
            SaveSlotRecord record{};
            if (!piece.empty())
                std::memcpy(&record, piece.data(), std::min(piece.size(), sizeof record));
            CheckLine(record);
            CheckSummary(record);
        }
        SaveGame_FreeSlots();
        for (int n = 0; n < SAVE_SLOTS; ++n)
            Expect(SaveGame_GetSlot(n) == nullptr);
        DkHeapReset();
        DkTempHeapReset();
    }
    d2d = nullptr;

    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        const std::string date = SaveGame_GetSlotDate(n);
        Expect(date == (static_cast<size_t>(n) < pieces.size() ? DateText(SlotHostPath(n))
                                                               : std::string("EMPTY SLOT")));
    }
    for (int n : {-1, SAVE_SLOTS})
        Expect(std::strcmp(SaveGame_GetSlotDate(n), "EMPTY SLOT") == 0);
    return 0;
}
