/*
 * Loads a track's ground mesh from a byte buffer and answers how high the ground lies under a
 * point. HeightData_Parse reads the file in two passes: MeasureFile checks sizes and records where
 * each table starts, then ReadTables fills and checks the tables inside one heap block. Only after
 * both passes does it publish the module globals and register the destructor. A query descends a
 * grid of level-0 cells, each subdivided 4 by 4 per level, down to a leaf listing candidate
 * triangles. PickTriangle then keeps the containing triangle whose mean height is nearest a
 * reference height, and the height comes from that triangle's plane. A caller-owned 16-bit
 * triangle cache skips the search while the point stays inside the cached triangle.
 */
#include "game/vehicle/heightdata.h"

#include <atomic>
#include <cstddef>
#include <cstdio>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "game/data/gamedata.h"

namespace
{

// One grid cell. A leaf lists nCount triangles from index-list entry nIndex. A subdivided cell's
// 16 children lie consecutively in the next level's table from nIndex, in 4 rows of 4.
struct HeightNode
{
    int16_t nCount; // triangles listed, or -1 when the cell is subdivided
    int32_t nIndex; // first child in the next level's table, or first index-list entry
};

// Vertex numbers index gpVertices; uSurface is below HEIGHT_DATA_SURFACES. ReadTables checks both.
struct HeightTriangle
{
    uint16_t auVertex[3];
    uint16_t uSurface;
};

constexpr int kLastLevel = HEIGHT_DATA_LEVELS - 1;
// Each subdivision splits a cell 4 by 4, so each level narrows the shift by 2 bits per axis.
constexpr int kChildren = 16;
constexpr int kLevelZeroShift = 24; // level-0 cells are 256.0 units
// Keeps the offset inside one level-0 cell.
constexpr uint32_t kLevelZeroMask = 0xFFFFFF;
// The game data's game-type byte bit that silences the failed-search line.
constexpr int kQuietSearchBit = 0x40;
// 5.0 in 16.16; HeightData_Report subtracts it from the lowest vertex height.
constexpr int32_t kReportDepth = 5 << 16;

// Queries fall back to the reference height while this is FALSE.
BOOL gboHeightDataLoaded = FALSE;
// The single allocation behind every table pointer below; the destructor frees it.
void* gpHeightDataBlock = nullptr;
int32_t gxOriginX = 0;
int32_t gxOriginZ = 0;
int gaNumNodes[HEIGHT_DATA_LEVELS] = {};
HeightNode* gapNodes[HEIGHT_DATA_LEVELS] = {};
int gnNumVertices = 0;
DK_VECTOR* gpVertices = nullptr;
int gnNumTriangles = 0;
HeightTriangle* gpTriangles = nullptr;
int32_t gnIndexListLength = 0;
uint16_t* gpIndexList = nullptr;
// Width and depth of the level-0 grid in cells; level-0 node n is column n % width, row n / width.
int gnBoxesX = 0;
int gnBoxesZ = 0;
// Counted by every query, the tick's and the frame's (the shadows ask from the main thread).
std::atomic<uint32_t> guTriangleTests{0};

// Forgets the pointers without freeing, so the block must already be freed or handed on.
void ClearHeightData(void)
{
    gboHeightDataLoaded = FALSE;
    gpHeightDataBlock = nullptr;
    gxOriginX = gxOriginZ = 0;
    for (int i = 0; i < HEIGHT_DATA_LEVELS; ++i)
    {
        gaNumNodes[i] = 0;
        gapNodes[i] = nullptr;
    }
    gnNumVertices = gnNumTriangles = 0;
    gpVertices = nullptr;
    gpTriangles = nullptr;
    gnIndexListLength = 0;
    gpIndexList = nullptr;
    gnBoxesX = gnBoxesZ = 0;
}

// Little-endian reads that never pass the byte count: a read past it fails and names the part
// of the file it was reading.
struct ByteCursor
{
    const uint8_t* pBytes;
    uint32_t uSize;
    uint32_t uAt;
    const char* pszWhere;
};

// Does not advance. Comparing against the bytes left (uAt never passes uSize) avoids the overflow
// of uAt + uBytes, and the 64-bit count keeps a large table size from wrapping.
BOOL Take(ByteCursor& c, uint64_t uBytes, const char* pszWhat)
{
    if (uBytes > c.uSize - c.uAt)
    {
        c.pszWhere = pszWhat;
        return FALSE;
    }
    return TRUE;
}

// Unchecked little-endian read: bytes 0x34 0x12 give 0x1234. Callers Take first, or read at
// offsets MeasureFile already proved in range.
uint32_t Get(ByteCursor& c, int nBytes)
{
    uint32_t u = 0;
    for (int i = 0; i < nBytes; ++i)
        u |= static_cast<uint32_t>(c.pBytes[c.uAt + i]) << (8 * i);
    c.uAt += static_cast<uint32_t>(nBytes);
    return u;
}

// The cast sign-extends, so 0xFFFF reads as -1.
int16_t GetI16(ByteCursor& c)
{
    return static_cast<int16_t>(Get(c, 2));
}

int32_t GetI32(ByteCursor& c)
{
    return static_cast<int32_t>(Get(c, 4));
}

// Where each part of the file starts, found by a first pass over the counts.
struct HeightLayout
{
    int32_t xOriginX, xOriginZ;
    int anNodes[HEIGHT_DATA_LEVELS];
    // Byte offsets of each level's node table, so ReadTables can jump straight to it.
    uint32_t auNodeAt[HEIGHT_DATA_LEVELS];
    int nVertices;
    uint32_t uVerticesAt;
    int nTriangles;
    uint32_t uTrianglesAt;
    int32_t nIndexLength;
    uint32_t uIndexAt;
    int nBoxesX, nBoxesZ;
};

// Always FALSE, so callers can return it directly.
BOOL Refuse(const char* pszWhy)
{
    // The reason is often the shared formatter's own text: copied before the formatter is used.
    char szWhy[DK_FORMAT_BUFFER_SIZE];
    std::snprintf(szWhy, sizeof szWhy, "%s", pszWhy);
    DKREPORT(DkFormatString("HeightData_Parse() : %s", szWhy));
    return FALSE;
}

// Steps over a table of n records of nSize bytes, noting where it starts.
BOOL SkipTable(ByteCursor& c, int64_t n, int nSize, const char* pszWhat, uint32_t* pAt)
{
    // The product is formed in 64 bits before the check, so the 32-bit step below stays within
    // uSize.
    if (!Take(c, static_cast<uint64_t>(n) * static_cast<uint64_t>(nSize), pszWhat))
        return FALSE;
    *pAt = c.uAt;
    c.uAt += static_cast<uint32_t>(n * nSize);
    return TRUE;
}

// A count field of 4 bytes, of which the first two hold the count.
BOOL GetCount(ByteCursor& c, const char* pszWhat, int* pnCount)
{
    // Only the low two bytes are read, so a count lies in 0..65535 and is never negative.
    if (!Take(c, 4, pszWhat))
        return FALSE;
    *pnCount = static_cast<int>(Get(c, 2));
    c.uAt += 2;
    return TRUE;
}

// File order: two 32-bit origins, one 16-bit node count per level, the node tables (8 bytes each),
// vertices (12), triangles (8), a 32-bit index length with its 2-byte entries, then the two 16-bit
// box counts. Only sizes and signs are checked here.
BOOL MeasureFile(const uint8_t* pBytes, uint32_t uSize, HeightLayout& l)
{
    ByteCursor c{pBytes, uSize, 0, ""};
    // Names the part whose Take failed, through c.pszWhere.
    auto ends = [&c, uSize]
    { return Refuse(DkFormatString("the file ends inside its %s (%u bytes)", c.pszWhere, uSize)); };
    if (!Take(c, 8 + 2 * HEIGHT_DATA_LEVELS, "header"))
        return ends();
    l.xOriginX = GetI32(c);
    l.xOriginZ = GetI32(c);
    for (int i = 0; i < HEIGHT_DATA_LEVELS; ++i)
    {
        l.anNodes[i] = GetI16(c);
        if (l.anNodes[i] < 0)
            return Refuse(DkFormatString("level %d has %d nodes", i, l.anNodes[i]));
    }
    for (int i = 0; i < HEIGHT_DATA_LEVELS; ++i)
        if (!SkipTable(c, l.anNodes[i], 8, "node tables", &l.auNodeAt[i]))
            return ends();
    if (!GetCount(c, "vertex count", &l.nVertices) ||
        !SkipTable(c, l.nVertices, 12, "vertices", &l.uVerticesAt) ||
        !GetCount(c, "triangle count", &l.nTriangles) ||
        !SkipTable(c, l.nTriangles, 8, "triangles", &l.uTrianglesAt) ||
        !Take(c, 4, "index-list length"))
        return ends();
    l.nIndexLength = GetI32(c);
    if (l.nIndexLength < 0)
        return Refuse(DkFormatString("the index list has %d entries", l.nIndexLength));
    if (!SkipTable(c, l.nIndexLength, 2, "index list", &l.uIndexAt) || !Take(c, 4, "box counts"))
        return ends();
    l.nBoxesX = GetI16(c);
    l.nBoxesZ = GetI16(c);
    // FindTriangleNumber indexes the level-0 table by cell without checking again, so the grid
    // must fit it: 10 by 12 boxes need at least 120 level-0 nodes.
    if (l.nBoxesX < 0 || l.nBoxesZ < 0 ||
        static_cast<int64_t>(l.nBoxesX) * l.nBoxesZ > l.anNodes[0])
        return Refuse(DkFormatString("%d x %d boxes over %d level-0 nodes", l.nBoxesX, l.nBoxesZ,
                                     l.anNodes[0]));
    return TRUE;
}

// Fills the tables from the file, checking every node, triangle and index entry.
BOOL ReadTables(const uint8_t* pBytes, uint32_t uSize, const HeightLayout& l)
{
    // Needs the table pointers Parse aimed into the new block. Reads need no Take because
    // MeasureFile proved every table lies inside the buffer.
    ByteCursor c{pBytes, uSize, 0, ""};
    for (int level = 0; level < HEIGHT_DATA_LEVELS; ++level)
    {
        c.uAt = l.auNodeAt[level];
        for (int n = 0; n < l.anNodes[level]; ++n)
        {
            HeightNode& node = gapNodes[level][n];
            node.nCount = GetI16(c);
            // Skips the two padding bytes of each 8-byte node record.
            c.uAt += 2;
            node.nIndex = GetI32(c);
            const int64_t nFirst = node.nIndex;
            if (node.nCount == -1)
            {
                // A subdivided level-4 node has no children to check; the search reports it.
                if (level < kLastLevel && (nFirst < 0 || nFirst + kChildren > l.anNodes[level + 1]))
                    return Refuse(DkFormatString("level %d node %d has 16 children from %d of %d",
                                                 level, n, node.nIndex, l.anNodes[level + 1]));
            }
            else if (node.nCount < 0)
                return Refuse(
                    DkFormatString("level %d node %d has a count of %d", level, n, node.nCount));
            else if (nFirst < 0 || nFirst + node.nCount > l.nIndexLength)
                return Refuse(DkFormatString("level %d node %d lists %d entries from %d of %d",
                                             level, n, node.nCount, node.nIndex, l.nIndexLength));
        }
    }
    c.uAt = l.uVerticesAt;
    for (int v = 0; v < l.nVertices; ++v)
    {
        gpVertices[v].x = GetI32(c);
        gpVertices[v].y = GetI32(c);
        gpVertices[v].z = GetI32(c);
    }
    c.uAt = l.uTrianglesAt;
    for (int t = 0; t < l.nTriangles; ++t)
    {
        HeightTriangle& tri = gpTriangles[t];
        for (uint16_t& uVertex : tri.auVertex)
        {
            uVertex = static_cast<uint16_t>(Get(c, 2));
            // Keeps every vertex lookup in PointInTriangle and HeightOnTriangle inside the vertex
            // table.
            if (uVertex >= l.nVertices)
                return Refuse(
                    DkFormatString("triangle %d uses vertex %u of %d", t, uVertex, l.nVertices));
        }
        tri.uSurface = static_cast<uint16_t>(Get(c, 2));
        if (tri.uSurface >= HEIGHT_DATA_SURFACES)
            return Refuse(DkFormatString("triangle %d has surface %u", t, tri.uSurface));
    }
    c.uAt = l.uIndexAt;
    for (int32_t i = 0; i < l.nIndexLength; ++i)
    {
        gpIndexList[i] = static_cast<uint16_t>(Get(c, 2));
        // Every listed entry must name a real triangle.
        if (gpIndexList[i] >= l.nTriangles)
            return Refuse(DkFormatString("index entry %d names triangle %u of %d", i,
                                         gpIndexList[i], l.nTriangles));
    }
    return TRUE;
}

// Triangle numbers past the 16-bit cache's range are not kept.
void StoreCache(int16_t* pCache, int nTriangle)
{
    *pCache = nTriangle <= INT16_MAX ? static_cast<int16_t>(nTriangle) : -1;
}

void LogOffGrid(int32_t x, int32_t y, int64_t nCellX, int64_t nCellZ)
{
    DkLog("*** OI - That point is off the height data altogether!!!\n");
    DkLog(DkFormatString("Bottom Left %d %d", gxOriginX, gxOriginZ));
    DkLog(DkFormatString("Point %d %d", x, y));
    DkLog(DkFormatString("Indices %d %d", static_cast<int>(nCellX), static_cast<int>(nCellZ)));
    DkLog(DkFormatString("Boxes %d %d", gnBoxesX, gnBoxesZ));
}

// The grid search; the triangle's number, or -1.
int FindTriangleNumber(const DK_VECTOR* pPoint, int32_t nReferenceHeight)
{
    if (!gboHeightDataLoaded)
        return -1;
    // Offsets are taken in 64 bits so the subtraction cannot overflow. A negative offset shifts to
    // a negative cell, which the bx and bz test rejects.
    int64_t bx = static_cast<int64_t>(pPoint->x) - gxOriginX;
    int64_t bz = static_cast<int64_t>(pPoint->z) - gxOriginZ;
    // For a point 600.0 east of the origin, bx is 600 << 16 and the shift gives cell 2.
    const int64_t nCellX = bx >> kLevelZeroShift;
    const int64_t nCellZ = bz >> kLevelZeroShift;
    if (bx < 0 || bz < 0 || nCellX >= gnBoxesX || nCellZ >= gnBoxesZ)
    {
        LogOffGrid(pPoint->x, pPoint->y, nCellX, nCellZ);
        return -1;
    }
    const HeightNode* pNode = &gapNodes[0][nCellX + nCellZ * gnBoxesX];
    int64_t nMask = kLevelZeroMask;
    int nShift = kLevelZeroShift;
    // Each step keeps the offset inside the current cell and narrows the shift by 2. With shift 22
    // a cell is 64.0 wide, so an offset of 100.0 picks child column 1.
    for (int level = 0; pNode->nCount == -1; ++level)
    {
        // A subdivided node on the last level has no table below it.
        if (level == kLastLevel)
        {
            DkLog("*** SUBDIVISION ARSE!\n");
            return -1;
        }
        bx &= nMask;
        bz &= nMask;
        nShift -= 2;
        pNode = &gapNodes[level + 1][pNode->nIndex + (bx >> nShift) + 4 * (bz >> nShift)];
        // The mask shrinks to the child's size, 0xFFFFFF to 0x3FFFFF.
        nMask >>= 2;
    }
    return HeightData_PickTriangle(pNode->nIndex, pNode->nCount, pPoint->x, pPoint->z,
                                   nReferenceHeight);
}

} // namespace

BOOL HeightData_Parse(const uint8_t* pBytes, uint32_t uSize)
{
    // Cleared first so every failure below leaves nothing loaded and queries return the reference
    // height.
    ClearHeightData();
    if (pBytes == nullptr)
        return Refuse("no height data");
    HeightLayout layout{};
    if (!MeasureFile(pBytes, uSize, layout))
        return FALSE;

    // One block holds each level's nodes, then vertices, triangles and index list, in that order.
    size_t uNodes = 0;
    for (int n : layout.anNodes)
        uNodes += static_cast<size_t>(n);
    const size_t uNodeBytes = uNodes * sizeof(HeightNode);
    const size_t uVertexBytes = static_cast<size_t>(layout.nVertices) * sizeof(DK_VECTOR);
    const size_t uTriangleBytes = static_cast<size_t>(layout.nTriangles) * sizeof(HeightTriangle);
    const size_t uIndexBytes = static_cast<size_t>(layout.nIndexLength) * sizeof(uint16_t);
    // The heap reports a block it cannot give.
    uint8_t* pBlock = static_cast<uint8_t*>(
        DkHeapAlloc(uNodeBytes + uVertexBytes + uTriangleBytes + uIndexBytes));
    if (pBlock == nullptr)
        return FALSE;

    size_t uAt = 0;
    for (int level = 0; level < HEIGHT_DATA_LEVELS; ++level)
    {
        gapNodes[level] = reinterpret_cast<HeightNode*>(pBlock + uAt);
        uAt += static_cast<size_t>(layout.anNodes[level]) * sizeof(HeightNode);
    }
    gpVertices = reinterpret_cast<DK_VECTOR*>(pBlock + uAt);
    gpTriangles = reinterpret_cast<HeightTriangle*>(pBlock + uAt + uVertexBytes);
    gpIndexList = reinterpret_cast<uint16_t*>(pBlock + uAt + uVertexBytes + uTriangleBytes);
    // A rejected file frees the block and leaves the module unloaded.
    if (!ReadTables(pBytes, uSize, layout))
    {
        DkHeapFree(pBlock);
        ClearHeightData();
        return FALSE;
    }

    // Published only after every check, so queries never see half-read tables.
    gpHeightDataBlock = pBlock;
    gxOriginX = layout.xOriginX;
    gxOriginZ = layout.xOriginZ;
    for (int level = 0; level < HEIGHT_DATA_LEVELS; ++level)
        gaNumNodes[level] = layout.anNodes[level];
    gnNumVertices = layout.nVertices;
    gnNumTriangles = layout.nTriangles;
    gnIndexListLength = layout.nIndexLength;
    gnBoxesX = layout.nBoxesX;
    gnBoxesZ = layout.nBoxesZ;
    gboHeightDataLoaded = TRUE;
    // Registered once however often tracks are loaded.
    if (!DkIsDestructorAdded(HeightData_Destructor))
        DkAddDestructor(HeightData_Destructor, "Height Data Destructor");
    return TRUE;
}

BOOL HeightData_Destructor(void)
{
    if (gpHeightDataBlock != nullptr)
        DkHeapFree(gpHeightDataBlock);
    ClearHeightData();
    return TRUE;
}

// Three paths. An invalid cache forces a full search, logged on failure unless the quiet bit is
// set. A valid cache still containing the point is reused. A valid cache the point has left
// triggers a search. On failure the reference height comes back and pNormal and pSurface are
// untouched.
int32_t FindHeightOnTrack(const DK_VECTOR* pPoint, DK_VECTOR* pNormal, int16_t* pSurface,
                          int16_t* pTriangleCache, int32_t nReferenceHeight)
{
    if (!gboHeightDataLoaded)
        return nReferenceHeight;
    int nTriangle = *pTriangleCache;
    if (nTriangle < 0 || nTriangle >= gnNumTriangles)
    {
        *pTriangleCache = -1;
        nTriangle = FindTriangleNumber(pPoint, nReferenceHeight);
        if (nTriangle < 0)
        {
            if ((GameData_GetByte(GD_GAME_TYPE) & kQuietSearchBit) == 0)
                DkLog(DkFormatString("find tri failed - returning %d", nReferenceHeight >> 16));
            return nReferenceHeight;
        }
        StoreCache(pTriangleCache, nTriangle);
    }
    else if (!HeightData_PointInTriangle(pPoint->x, pPoint->z, nTriangle))
    {
        nTriangle = FindTriangleNumber(pPoint, nReferenceHeight);
        if (nTriangle < 0)
        {
            *pTriangleCache = -1;
            return nReferenceHeight;
        }
        StoreCache(pTriangleCache, nTriangle);
    }
    return HeightData_HeightOnTriangle(pPoint, nTriangle, pNormal, pSurface, nReferenceHeight);
}

// Leaves the cache untouched when no triangle is found.
BOOL HeightData_FindTriangle(const DK_VECTOR* pPoint, int16_t* pTriangleCache,
                             int32_t nReferenceHeight)
{
    const int nTriangle = FindTriangleNumber(pPoint, nReferenceHeight);
    if (nTriangle < 0)
        return FALSE;
    StoreCache(pTriangleCache, nTriangle);
    return TRUE;
}

// With stacked surfaces one point can lie in several triangles. Means of 2.0 and 10.0 with
// reference 9.0 pick the 10.0 triangle (distance 1.0 against 7.0). A tie keeps the first listed,
// and -1 comes back when none contain the point.
int HeightData_PickTriangle(int32_t nFirstEntry, int nCount, int32_t x, int32_t z,
                            int32_t nReferenceHeight)
{
    // Written as a subtraction so nFirstEntry + nCount cannot overflow.
    if (nFirstEntry < 0 || nCount < 0 || nFirstEntry > gnIndexListLength - nCount)
        return -1;
    int nBest = -1;
    int64_t nBestDistance = 0;
    for (int i = 0; i < nCount; ++i)
    {
        const int nTriangle = gpIndexList[nFirstEntry + i];
        if (!HeightData_PointInTriangle(x, z, nTriangle))
            continue;
        const HeightTriangle& t = gpTriangles[nTriangle];
        const int64_t nMean = (static_cast<int64_t>(gpVertices[t.auVertex[0]].y) +
                               gpVertices[t.auVertex[1]].y + gpVertices[t.auVertex[2]].y) /
                              3;
        const int64_t nDistance =
            nMean > nReferenceHeight ? nMean - nReferenceHeight : nReferenceHeight - nMean;
        if (nBest < 0 || nDistance < nBestDistance)
        {
            nBest = nTriangle;
            nBestDistance = nDistance;
        }
    }
    return nBest;
}

BOOL HeightData_PointInTriangle(int32_t x, int32_t z, int nTriangle)
{
    // Counted before the index check, so rejected indices count too.
    guTriangleTests.fetch_add(1, std::memory_order_relaxed);
    if (nTriangle < 0 || nTriangle >= gnNumTriangles)
        return FALSE;
    const HeightTriangle& t = gpTriangles[nTriangle];
    const DK_VECTOR& p0 = gpVertices[t.auVertex[0]];
    const DK_VECTOR& p1 = gpVertices[t.auVertex[1]];
    const DK_VECTOR& p2 = gpVertices[t.auVertex[2]];
    // A cheap bounding-box rejection before the fixed-point products.
    if ((x < p0.x && x < p1.x && x < p2.x) || (x > p0.x && x > p1.x && x > p2.x) ||
        (z < p0.z && z < p1.z && z < p2.z) || (z > p0.z && z > p1.z && z > p2.z))
        return FALSE;
    // The 2D cross product of the point's offset from a with the edge in the ground plane. Inside
    // means all three are zero or positive, so a point on an edge counts as inside.
    auto edge = [x, z](const DK_VECTOR& a, const DK_VECTOR& b)
    { return FfAdd(FfMul(FfSub(x, a.x), FfSub(b.z, a.z)), FfMul(FfSub(z, a.z), FfSub(a.x, b.x))); };
    return edge(p0, p1) >= 0 && edge(p1, p2) >= 0 && edge(p2, p0) >= 0 ? TRUE : FALSE;
}

int32_t HeightData_HeightOnTriangle(const DK_VECTOR* pPoint, int nTriangle, DK_VECTOR* pNormal,
                                    int16_t* pSurface, int32_t nReferenceHeight)
{
    if (nTriangle < 0 || nTriangle >= gnNumTriangles)
        return nReferenceHeight;
    const HeightTriangle& t = gpTriangles[nTriangle];
    const DK_VECTOR& p0 = gpVertices[t.auVertex[0]];
    const DK_VECTOR& p1 = gpVertices[t.auVertex[1]];
    const DK_VECTOR& p2 = gpVertices[t.auVertex[2]];
    // Both edges are normalised before the cross product, and the normal is normalised after it.
    DK_VECTOR a{FfSub(p1.x, p0.x), FfSub(p1.y, p0.y), FfSub(p1.z, p0.z)};
    DK_VECTOR b{FfSub(p2.x, p0.x), FfSub(p2.y, p0.y), FfSub(p2.z, p0.z)};
    FfVecNormalise(&a, &a);
    FfVecNormalise(&b, &b);
    DK_VECTOR n;
    FfVecCross(&n, &a, &b);
    FfVecNormalise(&n, &n);
    const int32_t d = FfVecDot(&p0, &n);
    *pNormal = n;
    *pSurface = static_cast<int16_t>(t.uSurface);
    // A vertical triangle has no height at x, z, yet its normal and surface were already written.
    if (n.y == 0)
        return nReferenceHeight;
    // Solves n·P = d for y. A flat triangle at 3.0 with n of (0, 1.0, 0) gives d = 3.0 and height
    // 3.0; a downward normal flips both d and n.y, so the result is the same.
    return FfDiv(FfSub(FfSub(d, FfMul(pPoint->x, n.x)), FfMul(pPoint->z, n.z)), n.y);
}

int32_t HeightData_Report(void)
{
    DkLog("about to show no polys in track *******");
    DkLog(DkFormatString("Number of polys in track: %d", gnNumTriangles));
    // Starting at 0 makes the result at most -5.0: a lowest vertex of -12.0 gives -17.0, all
    // vertices above 0 give -5.0.
    int32_t nLowest = 0;
    for (int i = 0; i < gnNumVertices; ++i)
        if (gpVertices[i].y < nLowest)
            nLowest = gpVertices[i].y;
    DkLog(DkFormatString("Low point in track: %d", nLowest));
    return FfSub(nLowest, kReportDepth);
}

// Null before a load; the pointer lasts until the next parse or the destructor.
const DK_VECTOR* HeightData_GetVertices(int* pnCount)
{
    *pnCount = gnNumVertices;
    return gpVertices;
}

int HeightData_GetTriangleCount(void)
{
    return gnNumTriangles;
}

// Relaxed ordering, so the count is only a total, with no ordering against other data.
uint32_t HeightData_GetTriangleTests(void)
{
    return guTriangleTests.load(std::memory_order_relaxed);
}

void HeightData_ResetTriangleTests(void)
{
    guTriangleTests.store(0, std::memory_order_relaxed);
}
