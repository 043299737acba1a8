/*
 * Reads the track's line tables from little-endian bytes. Points_ReadTriggers and
 * Points_LoadTriggerFile build a heap array of trigger records and set gnNumWallLines.
 * Points_NumberSplitLines then numbers the split markers and shares parameters across repeated
 * records, and Points_ClearWallLines installs the array as gpWallLines with its fired bits
 * cleared. Points_Load separately parses the racing-line file into three heap arrays of its own,
 * which Points_Destructor frees; each load first drops the previous ones.
 */
#include "game/vehicle/points.h"

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/3d/dk_tblk.h"
#include "engine/pc/core/dk_file.h"
#include "game/vehicle/le_bytes.h"

// The number of split markers, set by Points_NumberSplitLines and reset by Points_ClearWallLines.
int32_t gnNumSplitLines = 0;
RacingLine* gpRacingLines = nullptr;
int32_t gnNumRacingLines = 0;
WallLine* gpLoadedWallLines = nullptr;
int32_t gnNumLoadedWallLines = 0;
// One byte per racing line, taken from the tail of the racing-line file.
uint8_t* gpRacingLineBytes = nullptr;

namespace
{

// Each racing line is sixteen words, copied without being interpreted.
constexpr int kRacingLineBytes = 64;
// An old wall line holds only its two end points, six words.
constexpr int kOldWallLineBytes = 24;
constexpr uint8_t kSplitType = 1;
constexpr int32_t kOldWallLineParam = -32768; // -0.5

// The two end points, as both files lead with them.
void ReadEnds(const uint8_t* p, TrackTrigger& r)
{
    r.ax = LeRead32(p + 0);
    r.ay = LeRead32(p + 4);
    r.az = LeRead32(p + 8);
    r.bx = LeRead32(p + 12);
    r.by = LeRead32(p + 16);
    r.bz = LeRead32(p + 20);
}

// Reads the fields at fixed byte offsets; the byte fields are taken unconverted.
void ReadRecord(const uint8_t* p, TrackTrigger& r)
{
    ReadEnds(p, r);
    r.nx = LeRead32(p + 24);
    r.ny = LeRead32(p + 28);
    r.nz = LeRead32(p + 32);
    r.nParam = LeRead32(p + 36);
    r.uNext = static_cast<uint32_t>(LeRead32(p + 40)); // the block index until the blocks are built
    r.uType = p[44];
    r.uTwoSided = p[45];
    r.uPlayerBits = p[46];
    r.uUnused = p[47];
}

// One line stored for several blocks: the same end points on the ground.
bool IdenticalNeighbours(const TrackTrigger& a, const TrackTrigger& b)
{
    return a.ax == b.ax && a.az == b.az && a.bx == b.bx && a.bz == b.bz;
}

// Only nulls the pointers and counts; Points_Destructor frees the arrays first.
void ForgetOldLines(void)
{
    gpRacingLines = nullptr;
    gnNumRacingLines = 0;
    gpLoadedWallLines = nullptr;
    gnNumLoadedWallLines = 0;
    gpRacingLineBytes = nullptr;
}

} // namespace

// The count is uSize / POINTS_RECORD_SIZE, so bytes past the last whole record are dropped. A null
// buffer, one shorter than a record, or a failed allocation leaves gnNumWallLines at 0 and returns
// null. The caller owns the returned array.
TrackTrigger* Points_ReadTriggers(const uint8_t* pBytes, uint32_t uSize)
{
    const int32_t nCount = pBytes != nullptr ? static_cast<int32_t>(uSize / POINTS_RECORD_SIZE) : 0;
    TrackTrigger* pRecords = nullptr;
    if (nCount > 0)
        pRecords = static_cast<TrackTrigger*>(DkHeapAlloc(nCount * sizeof(TrackTrigger)));
    gnNumWallLines = pRecords != nullptr ? nCount : 0;
    for (int32_t i = 0; i < gnNumWallLines; ++i)
        ReadRecord(pBytes + static_cast<size_t>(i) * POINTS_RECORD_SIZE, pRecords[i]);
    DkLog(DkFormatString("\nNumber of wall lines: %d\n", gnNumWallLines));
    return pRecords;
}

// On a missing file the table globals are cleared. Otherwise the bytes are parsed and then freed,
// and the new array is returned without being installed as gpWallLines.
TrackTrigger* Points_LoadTriggerFile(const char* pszName, int nKind)
{
    const uint8_t* pFile = static_cast<const uint8_t*>(DkMallocLoadFile(pszName, nKind));
    if (pFile == nullptr)
    {
        gnNumWallLines = 0;
        gpWallLines = nullptr;
        return nullptr;
    }
    TrackTrigger* pRecords = Points_ReadTriggers(pFile, DkGetLastFileSize());
    DkHeapFree(const_cast<uint8_t*>(pFile));
    return pRecords;
}

// Walks runs of records whose ground ends match. Only the first record of a run is tested for the
// split type; a split takes the next split number in uPlayerBits, and every later record of the
// run copies the first's nParam. Example: records 0 to 2 share ends, 0 is a split, and 3 is a lone
// split. Then 0 gets number 0, 1 and 2 take 0's nParam, 3 gets number 1, and the count ends at 2.
void Points_NumberSplitLines(TrackTrigger* pRecords)
{
    gnNumSplitLines = 0;
    const int32_t n = pRecords != nullptr ? gnNumWallLines : 0;
    for (int32_t i = 0; i < n;)
    {
        TrackTrigger& first = pRecords[i];
        if (first.uType == kSplitType)
            first.uPlayerBits = static_cast<uint8_t>(gnNumSplitLines++);
        for (++i; i < n && IdenticalNeighbours(pRecords[i - 1], pRecords[i]); ++i)
            pRecords[i].nParam = first.nParam;
    }
    DkLog(DkFormatString("%d Split Lines found", gnNumSplitLines));
}

// Installs the array as the live table even when it is null, then zeroes every record's fired
// bits.
void Points_ClearWallLines(TrackTrigger* pRecords)
{
    gpWallLines = pRecords;
    gnNumSplitLines = 0;
    if (pRecords == nullptr)
        return;
    for (int32_t i = 0; i < gnNumWallLines; ++i)
        pRecords[i].uPlayerBits = 0;
}

int32_t Points_GetSplitCount(void)
{
    return gnNumSplitLines;
}

BOOL Points_Load(const uint8_t* pBytes, uint32_t uSize)
{
    // Frees any earlier load first, so a failed parse leaves no racing or wall lines at all.
    Points_Destructor();
    if (pBytes == nullptr || uSize < 4)
    {
        DKREPORT("Points_Load() : no racing-line count");
        return FALSE;
    }
    uint32_t uAt = 0;
    const int32_t nRacing = LeRead32(pBytes);
    uAt += 4;
    DkLog(DkFormatString("Number of racing lines: %d\n", nRacing));
    if (nRacing > POINTS_MAX_RACING_LINES)
    {
        DKREPORT("Error, must be < 500 lines");
        return FALSE;
    }
    if (nRacing < 0)
    {
        DKREPORT(DkFormatString("Points_Load() : %d racing lines", nRacing));
        return FALSE;
    }
    DkLog(DkFormatString("Number racing lines: %d\n", nRacing));
    const uint32_t uRacingBytes = static_cast<uint32_t>(nRacing) * kRacingLineBytes;
    // The range check on the count keeps the multiply small. The racing lines and the wall count
    // must both fit: 2 racing lines need 4 + 128 + 4 = 136 bytes.
    if (uSize - uAt < uRacingBytes + 4)
    {
        DKREPORT(DkFormatString("Points_Load() : %d racing lines need %u bytes, the file has %u",
                                nRacing, uAt + uRacingBytes + 4, uSize));
        return FALSE;
    }
    const uint8_t* pRacing = pBytes + uAt;
    for (int32_t i = 0; i < nRacing; ++i)
        DkLog(DkFormatString("%d %d\n", LeRead32(pRacing + i * kRacingLineBytes),
                             LeRead32(pRacing + i * kRacingLineBytes + 4)));
    uAt += uRacingBytes;
    const int32_t nWalls = LeRead32(pBytes + uAt);
    uAt += 4;
    DkLog(DkFormatString("Num of wall lines: %d\n", nWalls));
    if (nWalls < 0)
    {
        DKREPORT("ERROR, Number of wall lines less than 0");
        return FALSE;
    }
    if (nWalls > POINTS_MAX_WALL_LINES)
    {
        DKREPORT("ERROR, Too many wall lines");
        return FALSE;
    }
    const uint32_t uWallBytes = static_cast<uint32_t>(nWalls) * kOldWallLineBytes;
    // The wall lines must follow, then one byte per racing line. With 2 racing lines and 3 wall
    // lines the file needs 136 + 72 + 2 = 210 bytes.
    if (uSize - uAt < uWallBytes + static_cast<uint32_t>(nRacing))
    {
        DKREPORT(DkFormatString("Points_Load() : %d racing and %d wall lines need %u bytes, the "
                                "file has %u",
                                nRacing, nWalls, uAt + uWallBytes + nRacing, uSize));
        return FALSE;
    }
    const uint8_t* pWalls = pBytes + uAt;
    const uint8_t* pLineBytes = pWalls + uWallBytes;

    RacingLine* pRacingLines =
        static_cast<RacingLine*>(DkHeapAlloc(static_cast<size_t>(nRacing) * sizeof(RacingLine)));
    WallLine* pWallLines =
        static_cast<WallLine*>(DkHeapAlloc(static_cast<size_t>(nWalls) * sizeof(WallLine)));
    uint8_t* pRacingLineBytes = static_cast<uint8_t*>(DkHeapAlloc(static_cast<size_t>(nRacing)));
    if (pRacingLines == nullptr || pWallLines == nullptr || pRacingLineBytes == nullptr)
        return FALSE; // the heap has reported it
    // Each racing line keeps its trailing byte at the same index.
    for (int32_t i = 0; i < nRacing; ++i)
    {
        for (int w = 0; w < 16; ++w)
            pRacingLines[i].anWords[w] = LeRead32(pRacing + i * kRacingLineBytes + w * 4);
        pRacingLineBytes[i] = pLineBytes[i];
    }
    for (int32_t i = 0; i < nWalls; ++i)
    {
        WallLine& line = pWallLines[i]; // zeroed by the heap
        ReadEnds(pWalls + i * kOldWallLineBytes, line);
        line.nParam = kOldWallLineParam;
        line.uPlayerBits = 0;
    }
    // The globals change only after every array is filled, so an earlier return leaves them as
    // Points_Destructor cleared them.
    gpRacingLines = pRacingLines;
    gnNumRacingLines = nRacing;
    gpLoadedWallLines = pWallLines;
    gnNumLoadedWallLines = nWalls;
    gpRacingLineBytes = pRacingLineBytes;
    // Registers the destructor once, however many loads follow.
    if (!DkIsDestructorAdded(Points_Destructor))
        DkAddDestructor(Points_Destructor, "Points Destructor!");
    return TRUE;
}

// Frees whichever arrays exist and nulls every pointer and count, so a second call frees nothing;
// it always returns TRUE.
BOOL Points_Destructor(void)
{
    if (gpRacingLines != nullptr)
        DkHeapFree(gpRacingLines);
    if (gpLoadedWallLines != nullptr)
        DkHeapFree(gpLoadedWallLines);
    if (gpRacingLineBytes != nullptr)
        DkHeapFree(gpRacingLineBytes);
    ForgetOldLines();
    return TRUE;
}
