// Triangle and line set-up. Edges are walked in 1/16-pixel fixed point with exact integer
// arithmetic, pixel centres at integer coordinates, and the top-left rule (a pixel on a left or
// top edge is drawn, one on a right or bottom edge is not), so triangles sharing an edge cover
// each pixel once. Each row's span goes to the span pipeline (d3d_span.h).

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/crt/crt.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/d3d_span.h"

namespace
{

using namespace d3dspan;

constexpr int kSub = 16; // sub-pixel steps per pixel
constexpr float kCoordLimit = 1 << 20;

// The attribute values of a vertex, as the pipeline interpolates them.
void Attributes(const D3dScreenVertex& v, bool perspective, float out[kAttrCount])
{
    float q = perspective ? v.rhw : 1.0f;
    out[kZ] = v.z;
    out[kQ] = q;
    out[kU] = v.u * q;
    out[kV] = v.v * q;
    out[kR] = v.r;
    out[kG] = v.g;
    out[kB] = v.b;
    out[kA] = v.a;
    out[kFog] = v.fog;
}

// Whether a vertex lies within kCoordLimit (which no NaN or infinity does).
bool Finite(const D3dScreenVertex& v)
{
    return std::abs(v.x) < kCoordLimit && std::abs(v.y) < kCoordLimit;
}

int64_t FloorDiv(int64_t n, int64_t d) // d > 0
{
    int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

int64_t CeilDiv(int64_t n, int64_t d) // d > 0
{
    return -FloorDiv(-n, d);
}

struct FixedPoint
{
    int64_t x, y;
};

// Walks the first pixel column at or right of the edge a-b (a above b), row by row, exactly:
// the column is ceil(num / d) for num = a.x * dy + (y * kSub - a.y) * (b.x - a.x) and
// d = dy * kSub, kept as q * d - r with 0 <= r < d so that each row costs no division.
struct EdgeWalk
{
    int64_t q, r, d, stepQ, stepR;

    void Start(const FixedPoint& a, const FixedPoint& b, int64_t y)
    {
        const int64_t dy = b.y - a.y;
        d = dy * kSub;
        const int64_t num = a.x * dy + (y * kSub - a.y) * (b.x - a.x);
        q = CeilDiv(num, d);
        r = q * d - num;
        const int64_t step = kSub * (b.x - a.x);
        stepQ = FloorDiv(step, d);
        stepR = step - stepQ * d;
    }

    // Without a branch: which way the remainder goes follows the edge's slope, not a pattern
    // the processor can foresee.
    void Step()
    {
        q += stepQ;
        r -= stepR;
        const int64_t borrow = r >> 63; // -1 if r went below 0, else 0
        r += d & borrow;
        q -= borrow;
    }
};

bool UsePerspective(const D3dRasterState& rs, const D3dScreenVertex* const v[3])
{
    if (rs.texture == nullptr || !rs.perspective)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!(v[i]->rhw > 0.0f) || !std::isfinite(v[i]->rhw))
            return false;
    return true;
}

// Narrows the steps [lo, hi) to those where pred holds, for a pred that changes value at most
// once along them.
template <class Pred> void Narrow(int64_t& lo, int64_t& hi, Pred pred)
{
    if (lo >= hi)
        return;
    const bool first = pred(lo), last = pred(hi - 1);
    if (first && last)
        return;
    if (!first && !last)
    {
        hi = lo;
        return;
    }
    // The step where it changes: the first with pred == last.
    int64_t a = lo, b = hi - 1; // pred(a) == first, pred(b) == last
    while (b - a > 1)
    {
        const int64_t m = a + (b - a) / 2;
        (pred(m) == first ? a : b) = m;
    }
    if (first)
        hi = b;
    else
        lo = b;
}

// std::llround of a float without the library call: in double, v + 0.5 is exact for a float
// whose ulp is at least 2^-52, and for any smaller one it cannot reach the next integer; floats
// from 2^23 up are integers already, and those far beyond any coordinate take llround itself.
inline int64_t RoundHalfAway(float v)
{
    if (!(std::abs(v) < 0x1p30f))
        return std::llround(v);
    const double d = static_cast<double>(v);
    return static_cast<int64_t>(d + (d < 0 ? -0.5 : 0.5));
}

// A triangle's corners snapped to sub-pixels, in the vertices' order and from top to bottom,
// and the rows it covers inside the scissor.
struct TriangleEdges
{
    FixedPoint p[3];
    FixedPoint top, mid, bot;
    bool midOnRight; // the middle corner lies right of the long edge
    int64_t yBegin, yEnd;
};

// A coordinate in sub-pixels, rounded half away from zero as llround rounds (the product is
// exact, and so is the sum in double for coordinates inside kCoordLimit).
inline int64_t RoundToSub(float v)
{
    const double d = static_cast<double>(v * kSub);
    return static_cast<int64_t>(d + (d < 0 ? -0.5 : 0.5));
}

// Snaps and orders the corners; false if the triangle has no area or no row inside the scissor.
inline bool SetUpEdges(const D3dRasterState& rs, const D3dScreenVertex* const v[3],
                       TriangleEdges& e)
{
    for (int i = 0; i < 3; ++i)
        e.p[i] = {RoundToSub(v[i]->x), RoundToSub(v[i]->y)};

    // Edges: top, middle and bottom by y (corners at one height kept in their order); the long
    // edge runs top to bottom.
    int o0 = 0, o1 = 1, o2 = 2;
    if (e.p[1].y < e.p[0].y)
        std::swap(o0, o1);
    if (e.p[2].y < e.p[o1].y)
    {
        o2 = o1;
        if (e.p[2].y < e.p[o0].y)
            o1 = o0, o0 = 2;
        else
            o1 = 2;
    }
    e.top = e.p[o0];
    e.mid = e.p[o1];
    e.bot = e.p[o2];
    const int64_t cross =
        (e.mid.x - e.top.x) * (e.bot.y - e.top.y) - (e.bot.x - e.top.x) * (e.mid.y - e.top.y);
    if (cross == 0)
        return false;
    e.midOnRight = cross > 0;

    e.yBegin = std::max<int64_t>(CeilDiv(e.top.y, kSub), rs.scissor.top);
    e.yEnd = std::min<int64_t>(CeilDiv(e.bot.y, kSub), rs.scissor.bottom);
    return e.yBegin < e.yEnd;
}

// Whether the stages read attribute a: depth always, the texture, colour and fog when used.
// The planes of the others are left 0.
inline bool AttributeUsed(const D3dRasterState& rs, int a)
{
    const bool colour = rs.texture == nullptr || rs.texBlend != D3dTexBlend::Copy;
    return a == kZ || (a >= kQ && a <= kV && rs.texture != nullptr) ||
           (a >= kR && a <= kA && colour) || (a == kFog && rs.fog);
}

// The attributes as planes over the snapped corners: the value at corner 0 (x0, y0) and the
// change per pixel across and down. The depth's plane is set up first; the others only once the
// triangle is seen to draw anything (CompleteSetUp).
struct AttributePlanes
{
    double x0, y0;
    double dx1, dy1, dx2, dy2, inverse; // corners 1 and 2 from corner 0, and 1 / determinant
    double base[kAttrCount];
    double ddx[kAttrCount], ddy[kAttrCount];
};

// Plane a from its values at the three corners.
inline void SetUpPlane(AttributePlanes& pl, int a, float v0, float v1, float v2)
{
    const double d1 = v1 - v0, d2 = v2 - v0;
    pl.ddx[a] = (d1 * pl.dy2 - d2 * pl.dy1) * pl.inverse;
    pl.ddy[a] = (d2 * pl.dx1 - d1 * pl.dx2) * pl.inverse;
    pl.base[a] = v0;
}

// The depth's plane; false if the snapped corners lie on one line.
inline bool SetUpDepthPlane(const D3dScreenVertex* const v[3], const FixedPoint p[3],
                            AttributePlanes& pl)
{
    pl.x0 = static_cast<double>(p[0].x) / kSub;
    pl.y0 = static_cast<double>(p[0].y) / kSub;
    pl.dx1 = static_cast<double>(p[1].x - p[0].x) / kSub;
    pl.dy1 = static_cast<double>(p[1].y - p[0].y) / kSub;
    pl.dx2 = static_cast<double>(p[2].x - p[0].x) / kSub;
    pl.dy2 = static_cast<double>(p[2].y - p[0].y) / kSub;
    const double det = pl.dx1 * pl.dy2 - pl.dx2 * pl.dy1;
    if (det == 0.0)
        return false;
    pl.inverse = 1.0 / det;
    SetUpPlane(pl, kZ, v[0]->z, v[1]->z, v[2]->z);
    return true;
}

// The other attributes' planes (those not used are left 0).
inline void SetUpOtherPlanes(const D3dRasterState& rs, const D3dScreenVertex* const v[3],
                             bool perspective, AttributePlanes& pl)
{
    float attr[3][kAttrCount];
    for (int i = 0; i < 3; ++i)
        Attributes(*v[i], perspective, attr[i]);
    if (!rs.gouraud)
        for (int i = 1; i < 3; ++i)
            for (int a = kR; a <= kA; ++a)
                attr[i][a] = attr[0][a];
    for (int a = kZ + 1; a < kAttrCount; ++a)
    {
        if (AttributeUsed(rs, a))
            SetUpPlane(pl, a, attr[0][a], attr[1][a], attr[2][a]);
        else
            pl.base[a] = pl.ddx[a] = pl.ddy[a] = 0.0;
    }
}

// Depth, colour and fog as planes in fixed point over whole pixels, anchored at a pixel
// (x0, y0) near the triangle: a pixel's value is c + dx (x - x0) + dy (y - y0), in 16 fraction
// bits with the rounding bias (see Chunk). The arithmetic is exact, so a row's values are the same
// whichever row a walk starts at.
struct FixedPlanes
{
    int64_t x0, y0;
    int64_t c[kFixCount], dx[kFixCount], dy[kFixCount];
    uint8_t inRange; // InRange bits, for the whole triangle
};

// A double rounded half away from zero to an integer no larger than limit either way; NaN
// gives -limit. Selects, not branches: the planes' signs come as they come.
inline int64_t RoundClamped(double v, double limit)
{
    v = v > -limit ? v : -limit;
    v = v < limit ? v : limit;
    return static_cast<int64_t>(v + std::copysign(0.5, v));
}

// Whether fixed plane f stays in 0..(limit << 16) - 1 over the triangle: its pixels lie inside
// the snapped corners' triangle, and a plane takes its extremes over that at the corners, which
// are tested exactly (in sixteenths of a pixel).
inline bool PlaneInRange(const FixedPlanes& fp, int f, int64_t limit, const FixedPoint p[3])
{
    constexpr int64_t kBound = int64_t{1} << 36;
    if (fp.dx[f] <= -kBound || fp.dx[f] >= kBound || fp.dy[f] <= -kBound || fp.dy[f] >= kBound)
        return false;
    const int64_t end = (limit << 16) * kSub;
    for (int i = 0; i < 3; ++i)
    {
        const int64_t v = fp.c[f] * kSub + fp.dx[f] * (p[i].x - fp.x0 * kSub) +
                          fp.dy[f] * (p[i].y - fp.y0 * kSub);
        if (v < 0 || v >= end)
            return false;
    }
    return true;
}

// Fixed plane f from attribute plane a (used), on the anchor fp.x0, fp.y0.
inline void SetUpFixedPlane(const AttributePlanes& pl, int a, int f, FixedPlanes& fp)
{
    // The corners lie within kCoordLimit, so the anchor and every pixel drawn lie within 2^21 of
    // one another and these bounds keep every sum inside 64 bits.
    constexpr double kStepLimit = 1099511627776.0;        // 2^40
    constexpr double kValueLimit = 1152921504606846976.0; // 2^60
    const double ox = static_cast<double>(fp.x0) - pl.x0, oy = static_cast<double>(fp.y0) - pl.y0;
    const double scale = (f == kFixZ ? 65535.0 : 1.0) * 65536.0;
    fp.dx[f] = RoundClamped(pl.ddx[a] * scale, kStepLimit);
    fp.dy[f] = RoundClamped(pl.ddy[a] * scale, kStepLimit);
    fp.c[f] =
        RoundClamped((pl.base[a] + pl.ddx[a] * ox + pl.ddy[a] * oy) * scale, kValueLimit) + 0x8000;
}

// The fixed depth plane and its range; the others are left 0 until SetUpOtherFixedPlanes.
inline void SetUpFixedDepthPlane(const AttributePlanes& pl, const FixedPoint p[3], FixedPlanes& fp)
{
    fp.x0 = FloorDiv(p[0].x, kSub);
    fp.y0 = FloorDiv(p[0].y, kSub);
    for (int f = kFixZ + 1; f < kFixCount; ++f)
        fp.c[f] = fp.dx[f] = fp.dy[f] = 0;
    SetUpFixedPlane(pl, kZ, kFixZ, fp);
    fp.inRange = PlaneInRange(fp, kFixZ, 65536, p) ? kZInRange : 0;
}

inline void SetUpOtherFixedPlanes(const D3dRasterState& rs, const AttributePlanes& pl,
                                  const FixedPoint p[3], FixedPlanes& fp)
{
    static constexpr int kFrom[kFixCount] = {kZ, kR, kG, kB, kA, kFog};
    for (int f = kFixZ + 1; f < kFixCount; ++f)
    {
        if (AttributeUsed(rs, kFrom[f]))
        {
            SetUpFixedPlane(pl, kFrom[f], f, fp);
        }
        else
        {
            // What a plane of 0 comes to, and in range.
            fp.dx[f] = fp.dy[f] = 0;
            fp.c[f] = 0x8000;
        }
    }
    if (!AttributeUsed(rs, kR) ||
        (PlaneInRange(fp, kFixR, 256, p) && PlaneInRange(fp, kFixG, 256, p) &&
         PlaneInRange(fp, kFixB, 256, p) && PlaneInRange(fp, kFixA, 256, p)))
        fp.inRange |= kColoursInRange;
    if (!rs.fog || PlaneInRange(fp, kFixFog, 256, p))
        fp.inRange |= kFogInRange;
}

// The texture attributes at the first pixel of a span, from the planes in double precision.
inline void SpanStart(const AttributePlanes& pl, int64_t x, int64_t y, Chunk& c)
{
    const double ox = static_cast<double>(x) - pl.x0, oy = static_cast<double>(y) - pl.y0;
    static_assert(kU == kQ + 1 && kV == kQ + 2);
#if defined(__SSE2__)
    // Two attributes at a time, each lane the same double arithmetic as one alone.
    const __m128d oxs = _mm_set1_pd(ox), oys = _mm_set1_pd(oy);
    const __m128d v = _mm_add_pd(
        _mm_add_pd(_mm_loadu_pd(pl.base + kQ), _mm_mul_pd(_mm_loadu_pd(pl.ddx + kQ), oxs)),
        _mm_mul_pd(_mm_loadu_pd(pl.ddy + kQ), oys));
    _mm_storel_pi(reinterpret_cast<__m64*>(c.start + kQ), _mm_cvtpd_ps(v));
    c.start[kV] = static_cast<float>(pl.base[kV] + pl.ddx[kV] * ox + pl.ddy[kV] * oy);
#else
    for (int a = kQ; a <= kV; ++a)
        c.start[a] = static_cast<float>(pl.base[a] + pl.ddx[a] * ox + pl.ddy[a] * oy);
#endif
}

// A triangle ready to be drawn: its edges and attribute planes, and whether it is drawn with
// perspective (which picks its stages). Until `complete` only the depth's planes are set up:
// a triangle hidden whole needs no more.
struct TriangleSetUp
{
    TriangleEdges edges;
    AttributePlanes planes;
    FixedPlanes fixed;
    bool perspective;
    bool complete;
    const D3dScreenVertex* v[3]; // its corners, which outlive the drawing of it
};

// Sets up the planes besides the depth's.
void CompleteSetUp(const D3dRasterState& rs, TriangleSetUp& t)
{
    SetUpOtherPlanes(rs, t.v, t.perspective, t.planes);
    SetUpOtherFixedPlanes(rs, t.planes, t.edges.p, t.fixed);
    t.complete = true;
}

// Sets a triangle up for drawing its rows yFrom..yTo - 1; false if it draws nothing there.
bool SetUpTriangle(const D3dRasterState& rs, const D3dScreenVertex& v0, const D3dScreenVertex& v1,
                   const D3dScreenVertex& v2, TriangleSetUp& t, int64_t yFrom = INT64_MIN,
                   int64_t yTo = INT64_MAX)
{
    if (!Finite(v0) || !Finite(v1) || !Finite(v2))
        return false;
    t.v[0] = &v0, t.v[1] = &v1, t.v[2] = &v2;
    if (!SetUpEdges(rs, t.v, t.edges) ||
        std::max(t.edges.yBegin, yFrom) >= std::min(t.edges.yEnd, yTo))
        return false;
    t.perspective = UsePerspective(rs, t.v);
    if (!SetUpDepthPlane(t.v, t.edges.p, t.planes))
        return false;
    SetUpFixedDepthPlane(t.planes, t.edges.p, t.fixed);
    t.complete = false;
    return true;
}

// Asks for the cache lines of row y of a surface from column xl on, up to the span's end
// xr or four lines, whichever comes first (longer rows are streams the processor follows of
// itself). Nothing changes but when the memory arrives.
inline void PrefetchRow(const DdSurfaceData* s, int64_t y, int64_t xl, int64_t xr, size_t bpp)
{
#if defined(__SSE2__)
    if (s == nullptr || y < 0 || y >= static_cast<int64_t>(s->height) || xl >= xr)
        return;
    const uintptr_t row = reinterpret_cast<uintptr_t>(DdRow(*s, static_cast<DWORD>(y)));
    const uintptr_t first = (row + static_cast<size_t>(xl) * bpp) & ~uintptr_t{63};
    const uintptr_t last = row + static_cast<size_t>(xr - 1) * bpp;
    for (uintptr_t line = first, end = std::min(last, first + 3 * 64); line <= end; line += 64)
        _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
#else
    (void)s, (void)y, (void)xl, (void)xr, (void)bpp;
#endif
}

// Walks the rows yFrom..yTo - 1 of a set-up triangle (at most its own), between the long edge
// and the short edge beside it, and draws each row's span, completing the set-up at the first
// row that draws. The edges are exact integers, so a walk started at any row gives the columns a
// walk from the top gives.
void WalkEdges(const D3dRasterState& rs, const Pipeline& pipe, TriangleSetUp& t, int64_t yFrom,
               int64_t yTo)
{
    const TriangleEdges& e = t.edges;
    yFrom = std::max(yFrom, e.yBegin);
    yTo = std::min(yTo, e.yEnd);
    if (yFrom >= yTo)
        return;
    Chunk c;
    SpanBatch batch;
    const bool textured = rs.texture != nullptr;
    for (int a = 0; a < kAttrCount; ++a)
        c.start[a] = c.step[a] = 0.0f;
    // The fixed-point values at x = 0 of the row (of the planes set up so far).
    const FixedPlanes& fp = t.fixed;
    int64_t rowStart[kFixCount];
    auto startRows = [&](int64_t y)
    {
        if (textured && t.complete)
            for (int a = kQ; a <= kV; ++a)
                c.step[a] = static_cast<float>(t.planes.ddx[a]);
        for (int f = 0; f < kFixCount; ++f)
        {
            c.fixStep[f] = fp.dx[f];
            rowStart[f] = fp.c[f] + fp.dy[f] * (y - fp.y0) - fp.dx[f] * fp.x0;
        }
        c.inRange = fp.inRange;
    };
    startRows(yFrom);
    const size_t targetBpp = rs.format == D3dTarget::Palette8 ? 1 : 2;

    EdgeWalk longEdge, shortEdge;
    longEdge.Start(e.top, e.bot, yFrom);
    bool upper = yFrom * kSub < e.mid.y;
    if (upper)
        shortEdge.Start(e.top, e.mid, yFrom);
    else
        shortEdge.Start(e.mid, e.bot, yFrom);
    for (int64_t y = yFrom; y < yTo; ++y, longEdge.Step(), shortEdge.Step())
    {
        if (y != yFrom)
            for (int f = 0; f < kFixCount; ++f)
                rowStart[f] += fp.dy[f];
        if (upper && y * kSub >= e.mid.y)
        {
            upper = false;
            shortEdge.Start(e.mid, e.bot, y);
        }
        const int64_t xLong = longEdge.q, xShort = shortEdge.q;
        int64_t xl = e.midOnRight ? xLong : xShort;
        int64_t xr = e.midOnRight ? xShort : xLong;
        xl = std::max<int64_t>(xl, rs.scissor.left);
        xr = std::min<int64_t>(xr, rs.scissor.right);
        if (xl >= xr)
            continue;
        // The next row lies about where this one does: its depths are fetched while this one
        // is drawn, and its pixels if this one draws any (hidden rows come together).
        const bool next = y + 1 < yTo;
        if (next && rs.zTest)
            PrefetchRow(rs.zbuffer, y + 1, xl, xr, 2);
        c.x = static_cast<int>(xl);
        c.y = static_cast<int>(y);
        c.fixStart[kFixZ] = rowStart[kFixZ] + c.fixStep[kFixZ] * xl;
        // The other starts once the row is seen to draw anything: most hidden rows fail their
        // depth test whole.
        auto complete = [&](Chunk& k)
        {
            if (next)
                PrefetchRow(rs.target, y + 1, xl, xr, targetBpp);
            if (!t.complete)
            {
                CompleteSetUp(rs, t);
                startRows(y);
            }
            for (int f = kFixZ + 1; f < kFixCount; ++f)
                k.fixStart[f] = rowStart[f] + k.fixStep[f] * xl;
            if (textured)
                SpanStart(t.planes, xl, y, k);
        };
        if (xr - xl <= kChunk && pipe.shadeBatch != nullptr)
        {
            // Shaded later with other short rows of the triangle, unless hidden whole.
            Scratch& s = batch.s[batch.count];
            c.n = static_cast<int>(xr - xl);
            if (pipe.depth(rs, c, s) != 0)
            {
                complete(c);
                batch.c[batch.count] = c;
                if (++batch.count == SpanBatch::kSpans)
                    FlushBatch(pipe, rs, batch);
            }
        }
        else if (xr - xl <= kChunk)
        {
            RunShortSpan(pipe, rs, c, static_cast<int>(xr - xl), complete);
        }
        else
        {
            complete(c);
            RunSpan(pipe, rs, c, static_cast<int>(xr));
        }
    }
    if (pipe.shadeBatch != nullptr)
        FlushBatch(pipe, rs, batch);
}

} // namespace

void D3dRasterTriangle(const D3dRasterState& rs, const D3dScreenVertex& v0,
                       const D3dScreenVertex& v1, const D3dScreenVertex& v2)
{
    TriangleSetUp t;
    if (SetUpTriangle(rs, v0, v1, v2, t))
        WalkEdges(rs, PickPipeline(rs, t.perspective), t, INT64_MIN, INT64_MAX);
}

void D3dRasterLine(const D3dRasterState& rs, const D3dScreenVertex& v0, const D3dScreenVertex& v1)
{
    if (!Finite(v0) || !Finite(v1))
        return;
    // Step along the major axis through pixel centres from v0 up to v1.
    const float dx = v1.x - v0.x, dy = v1.y - v0.y;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const float len = xMajor ? dx : dy;
    if (len == 0.0f)
        return;
    const float from = xMajor ? v0.x : v0.y;
    const int64_t start =
        len > 0 ? static_cast<int64_t>(std::ceil(from)) : static_cast<int64_t>(std::floor(from));
    const int64_t steps = static_cast<int64_t>(std::ceil(std::abs(len)));
    const int64_t dir = len > 0 ? 1 : -1;

    struct Step
    {
        float t;
        int64_t px, py;
    };
    auto at = [&](int64_t i) -> Step
    {
        const int64_t major = start + dir * i;
        const float t = (static_cast<float>(major) - from) / len;
        const float minor = xMajor ? v0.y + dy * t : v0.x + dx * t;
        const int64_t m = RoundHalfAway(minor);
        return {t, xMajor ? major : m, xMajor ? m : major};
    };
    // t, x and y each move one way along the line, so each bound holds on a run of steps at one
    // end: the steps inside all of them are found by search, not tested one by one.
    int64_t lo = 0, hi = steps + 1;
    const RECT& sc = rs.scissor;
    Narrow(lo, hi, [&](int64_t i) { return at(i).t >= 0.0f; });
    Narrow(lo, hi, [&](int64_t i) { return at(i).t < 1.0f; });
    Narrow(lo, hi, [&](int64_t i) { return at(i).px >= sc.left; });
    Narrow(lo, hi, [&](int64_t i) { return at(i).px < sc.right; });
    Narrow(lo, hi, [&](int64_t i) { return at(i).py >= sc.top; });
    Narrow(lo, hi, [&](int64_t i) { return at(i).py < sc.bottom; });

    float a0[kAttrCount], a1[kAttrCount];
    Attributes(v0, false, a0);
    Attributes(v1, false, a1);
    if (!rs.gouraud)
        for (int a = kR; a <= kA; ++a)
            a1[a] = a0[a];
    // An untextured line's pixels go through the point stage, a textured one's through the
    // span pipeline one pixel at a time: the same pixels either way.
    const PointFn point = PickPoint(rs);
    Pipeline pipe{};
    if (point == nullptr)
        pipe = PickPipeline(rs, false); // lines are never perspective-textured
    for (int64_t i = lo; i < hi; ++i)
    {
        const Step st = at(i);
        float value[kAttrCount];
        for (int a = 0; a < kAttrCount; ++a)
            value[a] = a0[a] + (a1[a] - a0[a]) * st.t;
        if (point != nullptr)
        {
            point(rs, static_cast<int>(st.px), static_cast<int>(st.py), value);
            continue;
        }
        Chunk c;
        c.x = static_cast<int>(st.px);
        c.y = static_cast<int>(st.py);
        c.n = 1;
        for (int a = 0; a < kAttrCount; ++a)
        {
            c.start[a] = value[a];
            c.step[a] = 0.0f;
        }
        FixFromFloats(c);
        RunSpan(pipe, rs, c, c.x + 1);
    }
}

// Drawing shared among threads. Between the points where anything else looks at the pixels
// (see D3dFinishDrawing) the calls are recorded, with their resolved state and a copy of their
// screen-space primitives, and listed by bands of rows; so are the viewports' clears, whose rows
// each band then fills in its own cache. Finishing draws the bands on all threads: a band is
// drawn by one thread, its primitives in the order they were recorded and kept to its rows, so
// the target and Z come out as one thread draws them whatever the number of threads. Each band
// sets up the triangles it holds for its own rows: a set-up costs less than handing one over
// between threads. A band holds whole rows because the span pipeline may rewrite pixels just
// past a span's end with what they hold.
namespace
{

// Below this many pixels (by bounding boxes) recorded drawing is done on the calling thread
// alone, since waking the workers costs more than a few small primitives take to draw.
constexpr double kSharedArea = 16384;
// Primitives' area (by bounding boxes, fills left out) from which a recording is taken to be a
// whole scene worth waking the workers for ahead of its end. A menu's clear and its few small
// shapes stay below it, so that a frame at rest keeps no worker spinning.
constexpr double kPrepareArea = 640.0 * 480.0;
// Recorded primitives beyond which they are drawn at once, which bounds what a frame holds.
constexpr size_t kMaxRecorded = size_t{1} << 18;

// The rows a primitive may touch inside the scissor, with rows to spare either side (the exact
// rows come with the set-up), and the area of its bounding box; false if it touches no row.
bool Extent(const D3dPrimitive& p, const RECT& scissor, int64_t& first, int64_t& last, double& area)
{
    const int n = p.line ? 2 : 3;
    float x0 = p.v[0].x, x1 = x0, y0 = p.v[0].y, y1 = y0;
    for (int i = 0; i < n; ++i)
    {
        if (!Finite(p.v[i]))
            return false;
        x0 = std::min(x0, p.v[i].x), x1 = std::max(x1, p.v[i].x);
        y0 = std::min(y0, p.v[i].y), y1 = std::max(y1, p.v[i].y);
    }
    // Whole rows by truncation, a row further out either way than floor and ceil would give.
    first = std::max<int64_t>(static_cast<int64_t>(y0) - 2, scissor.top);
    last = std::min<int64_t>(static_cast<int64_t>(y1) + 2, scissor.bottom - 1);
    area = (static_cast<double>(x1) - x0 + 1) * (static_cast<double>(y1) - y0 + 1);
    return first <= last;
}

class DrawPool;

// The recorded primitives. They are written once by the recording thread and read by the
// drawing threads, so they are streamed out past the recording thread's cache: writing into
// lines the drawing threads last held stalls the recording on every line.
class PrimitiveStore
{
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const D3dPrimitive& operator[](size_t i) const { return data_[i]; }
    void clear() { size_ = 0; }

    void Append(const D3dPrimitive& p)
    {
        if (size_ == capacity_)
            Grow();
#if defined(__SSE2__) && defined(__x86_64__)
        static_assert(sizeof(D3dPrimitive) % 8 == 0 && alignof(D3dPrimitive) <= 8);
        long long words[sizeof(D3dPrimitive) / 8];
        std::memcpy(words, &p, sizeof p);
        auto* to = reinterpret_cast<long long*>(data_.get() + size_);
        for (size_t i = 0; i < std::size(words); ++i)
            _mm_stream_si64(to + i, words[i]);
#else
        data_[size_] = p;
#endif
        ++size_;
    }

    // Makes what this thread's Append streamed visible to the other threads, before any is
    // handed them (a lock's release does not cover streamed stores).
    static void Publish()
    {
#if defined(__SSE2__)
        _mm_sfence();
#endif
    }

private:
    void Grow()
    {
        const size_t capacity = std::max<size_t>(4096, 2 * capacity_);
        std::unique_ptr<D3dPrimitive[]> data(new D3dPrimitive[capacity]);
        std::copy_n(data_.get(), size_, data.get());
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<D3dPrimitive[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

// The recorded, not yet drawn calls of all devices.
class Recording
{
public:
    // Records a call's primitives (dropping those outside the scissor or not finite); draws
    // all if it is too much to hold.
    void Add(const D3dRasterState& rs, const std::vector<D3dPrimitive>& primitives);
    // Records a fill of r (inside s) with value, drawn in its order with the primitives.
    void AddFill(DdSurfaceData& s, const RECT& r, DWORD value);
    // Draws everything recorded, on rs.threads threads where that pays, and forgets it.
    void Finish();
    // Draws bands until none is left; run by every thread of a Finish (see DrawPool).
    void Work();

private:
    // A fill among the recorded primitives: its entries in the bands are its index with kFill.
    struct Fill
    {
        DdSurfaceData* s;
        RECT r;
        DWORD value;
    };
    static constexpr uint32_t kFill = uint32_t{1} << 31;

    // Lists an entry in the bands of rows top..bottom, whose bounding box covers area pixels.
    void Bin(uint32_t entry, int64_t top, int64_t bottom, double area);
    // Draws everything if the recording holds too much.
    void Bound();
    void Reset();
    void DrawBand(int64_t band);

    std::vector<D3dRasterState> calls_;
    std::vector<std::array<Pipeline, 2>> pipes_; // each call's stages, without and with perspective
    PrimitiveStore primitives_;
    std::vector<uint32_t> callOf_; // each primitive's call
    std::vector<Fill> fills_;
    std::vector<std::vector<uint32_t>> bins_;       // each band's primitives and fills, in order
    std::vector<double> cost_;                      // each band's pixels, by bounding boxes
    std::vector<int64_t> order_;                    // the bands to draw, costliest first
    int64_t firstBand_ = INT64_MAX, lastBand_ = -1; // the bands holding any
    double area_ = 0;
    double drawnArea_ = 0; // of area_, the primitives'
    int threads_ = 1;
    bool prepared_ = false; // the helpers have been woken for this recording
    std::atomic<int64_t> nextBand_{0};
};

// Threads that help the calling thread finish a recording. They live while any device does,
// asleep between finishes; each finish wakes them once.
class DrawPool
{
public:
    static DrawPool& Instance()
    {
        static DrawPool pool;
        return pool;
    }

    // Wakes the helpers of a Run on `threads` threads to come soon, so that it finds them
    // awake: a sleeping processor takes long to wake, and the calling thread pays for each wake.
    // They wait for it a while (kAwake), then sleep again.
    void Prepare(int threads)
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            AddWorkers(threads);
            ++prepared_;
        }
        wake_.notify_all();
    }

    // Runs recording.Work() on `threads` threads, the calling one included, and returns when
    // all are done.
    void Run(Recording& recording, int threads)
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            AddWorkers(threads);
            recording_ = &recording;
            helpers_ = threads - 1;
            pending_ = helpers_;
            job_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        recording.Work();
        std::unique_lock<std::mutex> lock(lock_);
        done_.wait(lock, [this] { return pending_ == 0; });
        recording_ = nullptr;
    }

    void Stop()
    {
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(lock_);
            quit_ = true;
            workers.swap(workers_);
        }
        wake_.notify_all();
        for (std::thread& t : workers)
            t.join();
        std::lock_guard<std::mutex> lock(lock_);
        quit_ = false;
    }

    int Workers()
    {
        std::lock_guard<std::mutex> lock(lock_);
        return static_cast<int>(workers_.size());
    }

private:
    // How long a helper woken by Prepare waits awake for the job.
    static constexpr std::chrono::microseconds kAwake{2000};

    DrawPool() = default;
    ~DrawPool() { Stop(); }

    // Makes the workers a job on `threads` threads needs (lock_ held). They take the jobs
    // handed over from now on: made by Run, the job it is about to hand over.
    void AddWorkers(int threads)
    {
        const uint64_t seen = job_.load(std::memory_order_relaxed);
        while (static_cast<int>(workers_.size()) < threads - 1)
        {
            const int index = static_cast<int>(workers_.size());
            workers_.emplace_back([this, index, seen] { Serve(index, seen); });
        }
    }

    // Serves the jobs after job `seen`.
    void Serve(int index, uint64_t seen)
    {
        std::unique_lock<std::mutex> lock(lock_);
        uint64_t prepared = prepared_;
        for (;;)
        {
            wake_.wait(lock,
                       [&] {
                           return quit_ || job_.load(std::memory_order_relaxed) != seen ||
                                  prepared_ != prepared;
                       });
            if (quit_)
                return;
            if (job_.load(std::memory_order_relaxed) == seen)
            {
                // Woken ahead of a job: it is waited for awake, for a while, giving the
                // processor to any other thread that wants it.
                prepared = prepared_;
                lock.unlock();
                const auto until = std::chrono::steady_clock::now() + kAwake;
                for (int spin = 1; job_.load(std::memory_order_acquire) == seen; ++spin)
                {
#if defined(__SSE2__)
                    _mm_pause();
#endif
                    if (spin % 64 == 0)
                    {
                        if (std::chrono::steady_clock::now() >= until)
                            break;
                        std::this_thread::yield();
                    }
                }
                lock.lock();
                continue;
            }
            seen = job_.load(std::memory_order_relaxed);
            if (index >= helpers_) // not wanted this time
                continue;
            Recording* recording = recording_;
            lock.unlock();
            recording->Work();
            lock.lock();
            if (--pending_ == 0)
                done_.notify_one();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    std::atomic<uint64_t> job_{0}; // written under lock_, read without it by waiting helpers
    uint64_t prepared_ = 0;        // counts Prepare's calls
    bool quit_ = false;
    Recording* recording_ = nullptr;
    int helpers_ = 0;
    int pending_ = 0;
};

void Recording::Add(const D3dRasterState& rs, const std::vector<D3dPrimitive>& primitives)
{
    const auto call = static_cast<uint32_t>(calls_.size());
    calls_.push_back(rs);
    pipes_.push_back({PickPipeline(rs, false), PickPipeline(rs, true)});
    threads_ = std::max(threads_, rs.threads);
    for (const D3dPrimitive& p : primitives)
    {
        int64_t top = 0, bottom = 0;
        double area = 0;
        if (!Extent(p, rs.scissor, top, bottom, area))
            continue;
        const auto index = static_cast<uint32_t>(primitives_.size());
        primitives_.Append(p);
        callOf_.push_back(call);
        Bin(index, top, bottom, area);
        drawnArea_ += area;
    }
    // Whichever thread later draws them or hands them on, the streamed stores are out.
    PrimitiveStore::Publish();
    // Enough to share out: the helpers wake while the rest is recorded.
    if (!prepared_ && threads_ > 1 && drawnArea_ >= kPrepareArea)
    {
        prepared_ = true;
        DrawPool::Instance().Prepare(threads_);
    }
    Bound();
}

void Recording::AddFill(DdSurfaceData& s, const RECT& r, DWORD value)
{
    // A fill takes the threads of the drawing it goes with: alone it is not worth waking any.
    const auto index = static_cast<uint32_t>(fills_.size()) | kFill;
    fills_.push_back({&s, r, value});
    Bin(index, r.top, r.bottom - 1,
        static_cast<double>(r.right - r.left) * static_cast<double>(r.bottom - r.top));
    Bound();
}

void Recording::Bin(uint32_t entry, int64_t top, int64_t bottom, double area)
{
    area_ += area;
    const int64_t b0 = top / kD3dBandRows, b1 = bottom / kD3dBandRows;
    if (static_cast<size_t>(b1) >= bins_.size())
    {
        bins_.resize(static_cast<size_t>(b1) + 1);
        cost_.resize(bins_.size());
    }
    const double share = area / static_cast<double>(b1 - b0 + 1);
    for (int64_t b = b0; b <= b1; ++b)
    {
        bins_[static_cast<size_t>(b)].push_back(entry);
        cost_[static_cast<size_t>(b)] += share;
    }
    firstBand_ = std::min(firstBand_, b0);
    lastBand_ = std::max(lastBand_, b1);
}

void Recording::Bound()
{
    if (primitives_.size() + fills_.size() > kMaxRecorded)
        Finish();
}

void Recording::Reset()
{
    calls_.clear();
    pipes_.clear();
    primitives_.clear();
    callOf_.clear();
    fills_.clear();
    for (int64_t b = firstBand_; b <= lastBand_; ++b)
    {
        bins_[static_cast<size_t>(b)].clear();
        cost_[static_cast<size_t>(b)] = 0;
    }
    firstBand_ = INT64_MAX, lastBand_ = -1;
    area_ = 0;
    drawnArea_ = 0;
    threads_ = 1;
    prepared_ = false;
}

void Recording::Finish()
{
    if (primitives_.empty() && fills_.empty())
    {
        Reset();
        return;
    }
    const int64_t bands = lastBand_ - firstBand_ + 1;
    const int threads = static_cast<int>(std::min<int64_t>(threads_, bands));
    if (threads <= 1 || area_ < kSharedArea)
    {
        // With fills among them the bands keep the order between the two.
        if (!fills_.empty())
        {
            for (int64_t b = firstBand_; b <= lastBand_; ++b)
                DrawBand(b);
            Reset();
            return;
        }
        for (size_t i = 0; i < primitives_.size(); ++i)
        {
            const D3dPrimitive& p = primitives_[i];
            const D3dRasterState& rs = calls_[callOf_[i]];
            if (p.line)
                D3dRasterLine(rs, p.v[0], p.v[1]);
            else
                D3dRasterTriangle(rs, p.v[0], p.v[1], p.v[2]);
        }
        Reset();
        return;
    }
    // The costliest bands first, so that the last to finish are short ones.
    order_.clear();
    for (int64_t b = firstBand_; b <= lastBand_; ++b)
        order_.push_back(b);
    std::stable_sort(order_.begin(), order_.end(),
                     [this](int64_t a, int64_t b)
                     { return cost_[static_cast<size_t>(a)] > cost_[static_cast<size_t>(b)]; });
    nextBand_.store(0, std::memory_order_relaxed);
    DrawPool::Instance().Run(*this, threads);
    Reset();
}

void Recording::DrawBand(int64_t band)
{
    const int64_t top = band * kD3dBandRows, bottom = top + kD3dBandRows;
    TriangleSetUp t;
    for (uint32_t i : bins_[static_cast<size_t>(band)])
    {
        if (i & kFill)
        {
            const Fill& f = fills_[i & ~kFill];
            RECT r = f.r;
            r.top = static_cast<LONG>(std::max<int64_t>(r.top, top));
            r.bottom = static_cast<LONG>(std::min<int64_t>(r.bottom, bottom));
            DdFillRect(*f.s, r, f.value);
            continue;
        }
        const D3dPrimitive& p = primitives_[i];
        const D3dRasterState& rs = calls_[callOf_[i]];
        if (p.line)
        {
            D3dRasterState kept = rs;
            kept.scissor.top = static_cast<LONG>(std::max<int64_t>(rs.scissor.top, top));
            kept.scissor.bottom = static_cast<LONG>(std::min<int64_t>(rs.scissor.bottom, bottom));
            D3dRasterLine(kept, p.v[0], p.v[1]);
        }
        else if (SetUpTriangle(rs, p.v[0], p.v[1], p.v[2], t, top, bottom))
        {
            WalkEdges(rs, pipes_[callOf_[i]][t.perspective], t, top, bottom);
        }
    }
}

void Recording::Work()
{
    const auto bands = static_cast<int64_t>(order_.size());
    for (int64_t k = nextBand_.fetch_add(1, std::memory_order_relaxed); k < bands;
         k = nextBand_.fetch_add(1, std::memory_order_relaxed))
        DrawBand(order_[static_cast<size_t>(k)]);
}

std::mutex gRecordingLock;
Recording gRecording;

} // namespace

int D3dProcessorsForThisProcess()
{
    // The processors this process may run on: a program confined to two of eight (a container's
    // share, taskset) that drew on eight threads would only queue them up behind each other.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores != 0 ? static_cast<int>(cores) : 1;
}

int D3dRasterThreadsFromEnvironment()
{
    const long fallback = std::clamp<long>(D3dProcessorsForThisProcess(), 1, 64);
    return static_cast<int>(crt_env_number("DEZOR_RASTER_THREADS", 1, 64, fallback, "a number"));
}

D3dRasterCall::D3dRasterCall(const D3dRasterState& rs) : rs_(rs), lock_(gRecordingLock)
{
    // Drawn at once, after whatever another device recorded; or recorded.
    if (rs.threads <= 1)
        gRecording.Finish();
    thread_local std::vector<D3dPrimitive> primitives;
    primitives.clear();
    out_ = &primitives;
}

void D3dRasterCall::Submit()
{
    if (rs_.threads > 1)
        gRecording.Add(rs_, *out_);
    else
        for (const D3dPrimitive& p : *out_)
            if (p.line)
                D3dRasterLine(rs_, p.v[0], p.v[1]);
            else
                D3dRasterTriangle(rs_, p.v[0], p.v[1], p.v[2]);
}

void D3dFill(int threads, DdSurfaceData& s, RECT r, DWORD value)
{
    std::lock_guard<std::mutex> lock(gRecordingLock);
    if (threads <= 1)
    {
        gRecording.Finish();
        DdFillClipped(s, r, value);
        return;
    }
    r = DdClip(s, r);
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    DdTouch(s);
    gRecording.AddFill(s, r, value);
}

void D3dFinishDrawing(void)
{
    std::lock_guard<std::mutex> lock(gRecordingLock);
    gRecording.Finish();
}

void D3dStopDrawingThreads(void)
{
    std::lock_guard<std::mutex> lock(gRecordingLock);
    gRecording.Finish();
    DrawPool::Instance().Stop();
}

int D3dDrawingThreads(void)
{
    return DrawPool::Instance().Workers();
}
