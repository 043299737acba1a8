// The span pipeline: see d3d_span.h.
// This file is compiled twice: as it is, for SSE2, and by d3d_span_avx2.cpp with AVX2 (never
// FMA, whose fused rounding would change the pictures), each copy's stages in a namespace of
// their own. PickPipeline takes the stages of the processor's widest copy, or of the one
// DEZOR_RASTER_ISA names.

#if !defined(D3D_SPAN_ISA)
#define D3D_SPAN_ISA sse2
#endif

#include "platform/d3d/d3d_span.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace d3dspan
{

namespace D3D_SPAN_ISA
{

Pipeline PickPipeline(const D3dRasterState& rs, bool perspective);
void FixFromFloats(Chunk& c);
PointFn PickPoint(const D3dRasterState& rs);

namespace
{

// A fixed-point start or step the stages read only where Used, else 0.
template <bool Used> inline int64_t FixStart(const Chunk& c, int f)
{
    if constexpr (Used)
        return c.fixStart[f];
    else
        return 0;
}
template <bool Used> inline int64_t FixStep(const Chunk& c, int f)
{
    if constexpr (Used)
        return c.fixStep[f];
    else
        return 0;
}

inline int64_t ToFixed(float v, double scale)
{
    double d = static_cast<double>(v) * scale * 65536.0;
    if (!(d > -1e15)) // also NaN
        return static_cast<int64_t>(-1e15);
    return static_cast<int64_t>(d < 1e15 ? d : 1e15);
}

inline uint32_t Clamp255(int64_t v)
{
    return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Texel coordinates clamp in float first: a NaN or huge value from bad vertices must not reach
// an integer cast.
inline int TexelIndex(float t, int size)
{
    if (!(t > 0.0f))
        return 0;
    const float max = static_cast<float>(size - 1);
    return t >= max ? size - 1 : static_cast<int>(t);
}

// floor() of a value known to be in int range, without a library call.
inline int Floor(float v)
{
    const int i = static_cast<int>(v);
    return v < static_cast<float>(i) ? i - 1 : i;
}

// Whether fixed-point interpolant f stays in 0..(limit << 16) - 1 from the chunk's first pixel to
// its last: then it needs no clamping and fits unsigned 32-bit lanes (it is linear along the
// chunk).
inline bool FixInRange(const Chunk& c, int f, int64_t limit)
{
    const int64_t first = c.fixStart[f];
    const int64_t last = first + c.fixStep[f] * (c.n - 1);
    const int64_t end = limit << 16;
    return first >= 0 && first < end && last >= 0 && last < end;
}

#if defined(__SSE2__)
// The low 32 bits of start + step * k for k = 0..7 in two registers of four lanes, and of
// step * 8: 32-bit arithmetic wraps as the low bits of the 64-bit values do.
inline void LinearLanes(int64_t start, int64_t step, __m128i& lo, __m128i& hi, __m128i& step8)
{
    const uint32_t s = static_cast<uint32_t>(step);
    lo = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(start))),
                       _mm_set_epi32(static_cast<int32_t>(3 * s), static_cast<int32_t>(2 * s),
                                     static_cast<int32_t>(s), 0));
    hi = _mm_add_epi32(lo, _mm_set1_epi32(static_cast<int32_t>(4 * s)));
    step8 = _mm_set1_epi32(static_cast<int32_t>(8 * s));
}
#endif

#if defined(__AVX2__)
// The same for k = 0..15 in two registers of eight lanes, in the order a 256-bit pack of the
// two keeps: a holds k = 0..3 and 8..11, b holds k = 4..7 and 12..15, so that
// _mm256_packs_epi32(a, b) lists k = 0..15 in order. step16 is step * 16.
inline void LinearLanes16(int64_t start, int64_t step, __m256i& a, __m256i& b, __m256i& step16)
{
    const __m256i s = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step)));
    a = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(start))),
                         _mm256_mullo_epi32(s, _mm256_set_epi32(11, 10, 9, 8, 3, 2, 1, 0)));
    b = _mm256_add_epi32(a, _mm256_slli_epi32(s, 2));
    step16 = _mm256_slli_epi32(s, 4);
}

// The lane numbers 0..15 of sixteen 16-bit lanes.
inline __m256i Lanes16()
{
    return _mm256_set_epi16(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// The depth stage's blocks of sixteen pixels, up to `blocks` (a multiple of sixteen, at most
// kChunk; lanes past the chunk's end pass nothing): the same depths and mask as eight at a time
// (which do the rest). Returns the pixels done; `passed` counts those passed.
template <bool ZTest>
int DepthBlocks16(const Chunk& c, const uint16_t* zrow, Scratch& s, int blocks, int& passed)
{
    const int n = c.n;
    if (blocks == 0)
        return 0;
    __m256i a, b, step16;
    LinearLanes16(c.fixStart[kFixZ], c.fixStep[kFixZ], a, b, step16);
    const __m256i lanes = Lanes16();
    const __m256i bias32 = _mm256_set1_epi32(32768);
    const __m256i bias16 = _mm256_set1_epi16(-32768);
    const __m128i one = _mm_set1_epi8(1);
    int i = 0;
    for (; i < blocks; i += 16)
    {
        // Depths 0..65535 less 32768, as signed 16-bit lanes.
        const __m256i z = _mm256_packs_epi32(_mm256_sub_epi32(_mm256_srli_epi32(a, 16), bias32),
                                             _mm256_sub_epi32(_mm256_srli_epi32(b, 16), bias32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.z + i), _mm256_xor_si256(z, bias16));
        __m256i pass = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(n - i)), lanes);
        if constexpr (ZTest)
        {
            const __m256i stored = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zrow + i)), bias16);
            pass = _mm256_andnot_si256(_mm256_cmpgt_epi16(z, stored), pass);
        }
        // 0 or -1 a lane, packed to bytes in order (the halves' low quadwords), then 1 or 0.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(pass, pass), 0x08);
        const __m128i bytes = _mm_and_si128(_mm256_castsi256_si128(packed), one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.mask + i), bytes);
        // The passed pixels summed: the two quadwords' sums of bytes.
        const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
        passed += _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums)));
        a = _mm256_add_epi32(a, step16);
        b = _mm256_add_epi32(b, step16);
    }
    return i;
}
#endif

// Depth stage: returns how many pixels of the chunk passed, so that a chunk hidden entirely
// costs no shading.
template <bool ZTest> int DepthStage(const D3dRasterState& rs, const Chunk& c, Scratch& s)
{
    const uint16_t* zrow = nullptr;
    if constexpr (ZTest)
        zrow = reinterpret_cast<const uint16_t*>(DdRow(*rs.zbuffer, c.y)) + c.x;
    const int n = c.n;
#if defined(__AVX2__)
    // A short row in one block of sixteen, as DepthBlocks16 does it, if the row has room for
    // all sixteen: most rows of small triangles, at no cost for loops.
    if (n <= 16 && (c.inRange & kZInRange) &&
        (!ZTest || static_cast<DWORD>(c.x + 16) <= rs.zbuffer->width))
    {
        __m256i a, b, step16;
        LinearLanes16(c.fixStart[kFixZ], c.fixStep[kFixZ], a, b, step16);
        const __m256i bias32 = _mm256_set1_epi32(32768);
        const __m256i bias16 = _mm256_set1_epi16(-32768);
        const __m256i z = _mm256_packs_epi32(_mm256_sub_epi32(_mm256_srli_epi32(a, 16), bias32),
                                             _mm256_sub_epi32(_mm256_srli_epi32(b, 16), bias32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.z), _mm256_xor_si256(z, bias16));
        __m256i pass = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(n)), Lanes16());
        if constexpr (ZTest)
        {
            const __m256i stored = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zrow)), bias16);
            pass = _mm256_andnot_si256(_mm256_cmpgt_epi16(z, stored), pass);
        }
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(pass, pass), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.mask),
                         _mm_and_si128(_mm256_castsi256_si128(packed), _mm_set1_epi8(1)));
        // The eight past the end are 0: those up to 16 above, the rest here.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.mask + 16), _mm_setzero_si128());
        // Two bits a passed lane.
        return __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(pass))) / 2;
    }
#endif
    int passed = 0;
    int i = 0;
#if defined(__SSE2__)
    // Eight pixels at a time while the depth needs no clamping; a last part-block too if the
    // row has room for all eight (the lanes past the chunk pass nothing).
    int blocks = n & ~7;
    if (!ZTest || static_cast<DWORD>(c.x + ((n + 7) & ~7)) <= rs.zbuffer->width)
        blocks = (n + 7) & ~7;
#if defined(__AVX2__)
    // Sixteen at a time likewise, a last part-block too if the row has room for all sixteen:
    // a short span is one block, not two of eight.
    if (blocks != 0 && (c.inRange & kZInRange))
    {
        int blocks16 = n & ~15;
        if (!ZTest || static_cast<DWORD>(c.x + ((n + 15) & ~15)) <= rs.zbuffer->width)
            blocks16 = (n + 15) & ~15;
        i = DepthBlocks16<ZTest>(c, zrow, s, blocks16, passed);
    }
#endif
    if (i < blocks && (c.inRange & kZInRange))
    {
        const __m128i lanes = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
        const int64_t d0 = c.fixStart[kFixZ] + c.fixStep[kFixZ] * i, dd = c.fixStep[kFixZ];
        __m128i lo, hi, step8;
        LinearLanes(d0, dd, lo, hi, step8);
        const __m128i bias32 = _mm_set1_epi32(32768);
        const __m128i bias16 = _mm_set1_epi16(-32768);
        const __m128i one = _mm_set1_epi8(1);
        for (; i < blocks; i += 8)
        {
            // Depths 0..65535 less 32768, as signed 16-bit lanes.
            const __m128i z = _mm_packs_epi32(_mm_sub_epi32(_mm_srli_epi32(lo, 16), bias32),
                                              _mm_sub_epi32(_mm_srli_epi32(hi, 16), bias32));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s.z + i), _mm_xor_si128(z, bias16));
            __m128i pass = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(n - i)), lanes);
            if constexpr (ZTest)
            {
                const __m128i stored = _mm_xor_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(zrow + i)), bias16);
                pass = _mm_andnot_si128(_mm_cmpgt_epi16(z, stored), pass);
            }
            const __m128i bytes = _mm_packs_epi16(pass, pass);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(s.mask + i), _mm_and_si128(bytes, one));
            // The passed pixels of the eight (the low eight bytes, each 1 or 0) summed.
            passed +=
                _mm_cvtsi128_si32(_mm_sad_epu8(_mm_and_si128(bytes, one), _mm_setzero_si128()));
            lo = _mm_add_epi32(lo, step8);
            hi = _mm_add_epi32(hi, step8);
        }
    }
#endif
    // (start + i * step) >> 16, then by a running sum: the same integers without a multiply.
    int64_t d = c.fixStart[kFixZ] + c.fixStep[kFixZ] * i;
    const int64_t dd = c.fixStep[kFixZ];
    for (; i < n; ++i, d += dd)
    {
        const int64_t v = d >> 16;
        const uint16_t z = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
        s.z[i] = z;
        uint8_t m = 1;
        if constexpr (ZTest)
            m = z <= zrow[i];
        s.mask[i] = m;
        passed += m;
    }
    // The stages after work in blocks of four or eight: the pixels past the end are never drawn.
    std::memset(s.mask + n, 0, 8);
    return passed;
}

// Shade stage.
enum class Tex
{
    None,
    Nearest,
    Bilinear
};

inline uint32_t Lerp2(uint32_t a, uint32_t b, uint32_t f) // f in 0..256
{
    uint32_t rb = ((a & 0x00FF00FFu) * (256 - f) + (b & 0x00FF00FFu) * f) >> 8;
    uint32_t ag = (((a >> 8) & 0x00FF00FFu) * (256 - f) + ((b >> 8) & 0x00FF00FFu) * f) >> 8;
    return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
}

// A texture as the span loops read it, held in locals so that stores to the scratch arrays do
// not force it to be read again for every pixel.
struct TexView
{
    const uint32_t* argb = nullptr;
    const uint8_t* keyed = nullptr;
    int width = 0, height = 0, stride = 0;
    float fw = 0, fh = 0;
    explicit TexView(const D3dTextureImage* t)
    {
        if (t == nullptr)
            return;
        argb = t->argb.data();
        keyed = t->keyed.data();
        width = t->width, height = t->height, stride = t->stride;
        fw = static_cast<float>(width), fh = static_cast<float>(height);
    }
};

inline size_t NearestAt(const TexView& t, float u, float v)
{
    const int tx = TexelIndex(u * t.fw, t.width);
    const int ty = TexelIndex(v * t.fh, t.height);
    return static_cast<size_t>(ty) * static_cast<size_t>(t.stride) + static_cast<size_t>(tx);
}

template <bool Key> inline bool FetchNearest(const TexView& t, float u, float v, uint32_t& texel)
{
    const size_t at = NearestAt(t, u, v);
    if constexpr (Key)
        if (t.keyed[at])
            return false;
    texel = t.argb[at];
    return true;
}

template <bool Key> inline bool FetchBilinear(const TexView& t, float u, float v, uint32_t& texel)
{
    if constexpr (Key)
        // The key is tested on the nearest texel, so keyed edges stay where they were drawn.
        if (t.keyed[NearestAt(t, u, v)])
            return false;
    // Clamped addressing: outside the texture the edge texels repeat.
    const float fu = std::clamp(u * t.fw - 0.5f, -1.0f, t.fw);
    const float fv = std::clamp(v * t.fh - 0.5f, -1.0f, t.fh);
    if (!(fu == fu) || !(fv == fv))
        return false;
    const int iu = Floor(fu), iv = Floor(fv);
    const uint32_t wu = static_cast<uint32_t>((fu - static_cast<float>(iu)) * 256.0f);
    const uint32_t wv = static_cast<uint32_t>((fv - static_cast<float>(iv)) * 256.0f);
    // fu lies in -1..width, so iu in -1..width: only the ends need clamping.
    const int x0 = iu < 0 ? 0 : (iu > t.width - 1 ? t.width - 1 : iu);
    const int x1 = iu + 1 > t.width - 1 ? t.width - 1 : iu + 1;
    const int y0 = iv < 0 ? 0 : (iv > t.height - 1 ? t.height - 1 : iv);
    const int y1 = iv + 1 > t.height - 1 ? t.height - 1 : iv + 1;
    const uint32_t* r0 = t.argb + static_cast<size_t>(y0) * static_cast<size_t>(t.stride);
    const uint32_t* r1 = t.argb + static_cast<size_t>(y1) * static_cast<size_t>(t.stride);
    texel = Lerp2(Lerp2(r0[x0], r0[x1], wu), Lerp2(r1[x0], r1[x1], wu), wv);
    return true;
}

inline uint32_t Mul8(uint32_t a, uint32_t b)
{
    return (a * b + 127) / 255;
}

// The shade stage one pixel at a time in plain integers: any colour values.
template <Tex T, D3dTexBlend TB, bool Key>
void ShadeScalar(const D3dRasterState& rs, const Chunk& c, Scratch& s)
{
    const int n = c.n;
    [[maybe_unused]] const TexView tex(rs.texture);
    constexpr bool kColour = T == Tex::None || TB != D3dTexBlend::Copy;
    int64_t r = FixStart<kColour>(c, kFixR), g = FixStart<kColour>(c, kFixG),
            b = FixStart<kColour>(c, kFixB), a = FixStart<kColour>(c, kFixA);
    const int64_t dr = FixStep<kColour>(c, kFixR), dg = FixStep<kColour>(c, kFixG),
                  db = FixStep<kColour>(c, kFixB), da = FixStep<kColour>(c, kFixA);
    for (int i = 0; i < n; ++i, r += dr, g += dg, b += db, a += da)
    {
        if (!s.mask[i])
            continue;
        uint32_t cr = Clamp255(r >> 16);
        uint32_t cg = Clamp255(g >> 16);
        uint32_t cb = Clamp255(b >> 16);
        uint32_t ca = Clamp255(a >> 16);
        if constexpr (T != Tex::None)
        {
            uint32_t t = 0;
            const bool drawn = T == Tex::Nearest ? FetchNearest<Key>(tex, s.u[i], s.v[i], t)
                                                 : FetchBilinear<Key>(tex, s.u[i], s.v[i], t);
            if (!drawn)
            {
                s.mask[i] = 0;
                continue;
            }
            const uint32_t tr = (t >> 16) & 0xFF, tg = (t >> 8) & 0xFF, tb = t & 0xFF, ta = t >> 24;
            if constexpr (TB == D3dTexBlend::Copy)
            {
                cr = tr, cg = tg, cb = tb, ca = ta;
            }
            else
            {
                cr = Mul8(cr, tr), cg = Mul8(cg, tg), cb = Mul8(cb, tb);
                ca = TB == D3dTexBlend::ModulateAlpha ? Mul8(ca, ta) : ta;
            }
        }
        s.argb[i] = ca << 24 | cr << 16 | cg << 8 | cb;
    }
}

#if defined(__SSE2__)
// y / 255 of 16-bit lanes y, by the reciprocal: (y * 0x8081) >> 23 is exact for every y
// below 65536.
inline __m128i Div255Exact(__m128i y)
{
    return _mm_srli_epi16(_mm_mulhi_epu16(y, _mm_set1_epi16(static_cast<int16_t>(0x8081))), 7);
}

// (x + 127) / 255 of each 16-bit lane x = a * b, a and b at most 255.
inline __m128i Mul8Lanes(__m128i a, __m128i b)
{
    return Div255Exact(_mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(127)));
}

// A chunk's colour starts, or steps, as 32-bit lanes in the order of a pixel's bytes: blue,
// green, red, alpha.
template <bool Used> inline __m128i ColourStartLanes(const Chunk& c)
{
    return _mm_set_epi32(static_cast<int32_t>(FixStart<Used>(c, kFixA)),
                         static_cast<int32_t>(FixStart<Used>(c, kFixR)),
                         static_cast<int32_t>(FixStart<Used>(c, kFixG)),
                         static_cast<int32_t>(FixStart<Used>(c, kFixB)));
}
template <bool Used> inline __m128i ColourStepLanes(const Chunk& c)
{
    return _mm_set_epi32(static_cast<int32_t>(FixStep<Used>(c, kFixA)),
                         static_cast<int32_t>(FixStep<Used>(c, kFixR)),
                         static_cast<int32_t>(FixStep<Used>(c, kFixG)),
                         static_cast<int32_t>(FixStep<Used>(c, kFixB)));
}

// (a * (256 - f) + b * f) >> 8 per lane; the sum is below 65536, so 16-bit lanes hold it.
inline __m128i LerpLanes(__m128i a, __m128i b, __m128i f)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(_mm_set1_epi16(256), f)),
                                        _mm_mullo_epi16(b, f)),
                          8);
}

// The key is tested on the nearest texel, so keyed edges stay where they were drawn. The
// texels' indices are worked out four (or eight) pixels at a time as NearestAt works them out
// one at a time: the product rounded alike, clamped to 0..size - 1 (a NaN to 0, as TexelIndex
// takes it) and truncated. The coordinates past the chunk's end are 0 up to a multiple of
// eight and their mask is 0; the texture is small (SmallTexture), so an index fits 31 bits.
inline void DropKeyedTexels(const TexView& tex, int n, Scratch& s)
{
#if defined(__AVX2__)
    const __m256 fw = _mm256_set1_ps(tex.fw), fh = _mm256_set1_ps(tex.fh);
    const __m256 maxU = _mm256_set1_ps(static_cast<float>(tex.width - 1));
    const __m256 maxV = _mm256_set1_ps(static_cast<float>(tex.height - 1));
    const __m256i stride = _mm256_set1_epi32(tex.stride);
    for (int i = 0; i < n; i += 8)
    {
        uint64_t drawn;
        std::memcpy(&drawn, s.mask + i, 8);
        if (drawn == 0)
            continue;
        // MAX gives its second operand, 0, for a NaN.
        const __m256 tu = _mm256_min_ps(
            _mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(s.u + i), fw), _mm256_setzero_ps()), maxU);
        const __m256 tv = _mm256_min_ps(
            _mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(s.v + i), fh), _mm256_setzero_ps()), maxV);
        alignas(32) uint32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                           _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(tv), stride),
                                            _mm256_cvttps_epi32(tu)));
        for (int k = 0; k < 8; ++k)
            if (s.mask[i + k] && tex.keyed[at[k]])
                s.mask[i + k] = 0;
    }
#else
    const __m128 fw = _mm_set1_ps(tex.fw), fh = _mm_set1_ps(tex.fh);
    const __m128 maxU = _mm_set1_ps(static_cast<float>(tex.width - 1));
    const __m128 maxV = _mm_set1_ps(static_cast<float>(tex.height - 1));
    const __m128i across = _mm_set1_epi32(tex.stride << 16 | 1);
    for (int i = 0; i < n; i += 4)
    {
        uint32_t drawn;
        std::memcpy(&drawn, s.mask + i, 4);
        if (drawn == 0)
            continue;
        // MAX gives its second operand, 0, for a NaN.
        const __m128 tu = _mm_min_ps(
            _mm_max_ps(_mm_mul_ps(_mm_load_ps(s.u + i), fw), _mm_setzero_ps()), maxU);
        const __m128 tv = _mm_min_ps(
            _mm_max_ps(_mm_mul_ps(_mm_load_ps(s.v + i), fh), _mm_setzero_ps()), maxV);
        // u + v * stride by one multiply-add of 16-bit pairs (u, v) and (1, stride).
        const __m128i uv = _mm_or_si128(_mm_cvttps_epi32(tu),
                                        _mm_slli_epi32(_mm_cvttps_epi32(tv), 16));
        alignas(16) uint32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_madd_epi16(uv, across));
        for (int k = 0; k < 4; ++k)
            if (s.mask[i + k] && tex.keyed[at[k]])
                s.mask[i + k] = 0;
    }
#endif
}

// Texture coordinates of four pixels at a time, the values ShadeStage works out one at a time.
struct CoordLanes
{
    __m128 u0, du, v0, dv, q0, dq;

    explicit CoordLanes(const Chunk& c)
        : u0(_mm_set1_ps(c.start[kU])), du(_mm_set1_ps(c.step[kU])), v0(_mm_set1_ps(c.start[kV])),
          dv(_mm_set1_ps(c.step[kV])), q0(_mm_set1_ps(c.start[kQ])), dq(_mm_set1_ps(c.step[kQ]))
    {
    }

    template <bool Persp> void At(int i, __m128& u, __m128& v) const
    {
        const __m128 fi =
            _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(i), _mm_set_epi32(3, 2, 1, 0)));
        u = _mm_add_ps(u0, _mm_mul_ps(du, fi));
        v = _mm_add_ps(v0, _mm_mul_ps(dv, fi));
        if constexpr (Persp)
        {
            const __m128 q = _mm_div_ps(_mm_set1_ps(1.0f), _mm_add_ps(q0, _mm_mul_ps(dq, fi)));
            u = _mm_mul_ps(u, q);
            v = _mm_mul_ps(v, q);
        }
    }
};

// Where four pixels' texels lie: the index of each top-left texel (its right and lower
// neighbours follow in the image, see D3dTextureImage), and the weights across and down as
// 16-bit lanes, four a pixel: pixels 0 and 1, then 2 and 3.
struct BilinearTaps
{
    __m128i at0;
    __m128i wu[2], wv[2];
};

// Whether a texture's texel indices can be worked out by 16-bit multiplies (TapsAt).
inline bool SmallTexture(const D3dTextureImage& tex)
{
    return tex.stride < 32768 && tex.height < 32768;
}

// The taps of pixels i..i + 3 at coordinates u and v; pixels whose coordinates are NaN are
// dropped from the mask.
inline BilinearTaps TapsAt(const TexView& tex, __m128 u, __m128 v, Scratch& s, int i, int n)
{
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), scale = _mm_set1_ps(256.0f);
    __m128 fu = _mm_sub_ps(_mm_mul_ps(u, _mm_set1_ps(tex.fw)), half);
    __m128 fv = _mm_sub_ps(_mm_mul_ps(v, _mm_set1_ps(tex.fh)), half);
    const int nan = _mm_movemask_ps(_mm_cmpunord_ps(fu, fv));
    if (nan != 0)
        for (int k = 0; k < 4 && i + k < n; ++k)
            if (nan & (1 << k))
                s.mask[i + k] = 0;
    // Clamped addressing: outside the texture the edge texels repeat. Clamping to the texel
    // centres 0..size - 1 gives the texels the plain stage gives: its blend of a texel with
    // itself there equals this one's blend with weight 0. The values are then not negative, so
    // truncation floors them; in 8 fraction bits (an exact scaling) they give the texel in
    // their top bits and the weight in their low byte.
    fu = _mm_min_ps(_mm_max_ps(fu, zero), _mm_set1_ps(tex.fw - 1.0f));
    fv = _mm_min_ps(_mm_max_ps(fv, zero), _mm_set1_ps(tex.fh - 1.0f));
    const __m128i su = _mm_cvttps_epi32(_mm_mul_ps(fu, scale));
    const __m128i sv = _mm_cvttps_epi32(_mm_mul_ps(fv, scale));
    BilinearTaps t;
    // u + v * stride by one multiply-add of 16-bit pairs (u, v) and (1, stride).
    const __m128i uv =
        _mm_or_si128(_mm_srli_epi32(su, 8), _mm_slli_epi32(_mm_srli_epi32(sv, 8), 16));
    t.at0 = _mm_madd_epi16(uv, _mm_set1_epi32(tex.stride << 16 | 1));
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i w = _mm_packs_epi32(_mm_and_si128(su, byte), _mm_and_si128(sv, byte));
    const __m128i wu = _mm_unpacklo_epi16(w, w), wv = _mm_unpackhi_epi16(w, w);
    t.wu[0] = _mm_unpacklo_epi32(wu, wu);
    t.wu[1] = _mm_unpackhi_epi32(wu, wu);
    t.wv[0] = _mm_unpacklo_epi32(wv, wv);
    t.wv[1] = _mm_unpackhi_epi32(wv, wv);
    return t;
}

// The texel rows filtered across, for pixels 0 and 1, then 2 and 3: each pixel's four texels
// are two pairs side by side in memory, one row apart.
inline void FilterRows(const TexView& tex, const BilinearTaps& t, __m128i top[2], __m128i bottom[2])
{
    // The indices are not negative, so zero extension keeps them.
    const uint64_t at01 = static_cast<uint64_t>(_mm_cvtsi128_si64(t.at0));
    const uint64_t at23 =
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(t.at0, t.at0)));
    const uint32_t* const p[4] = {tex.argb + static_cast<uint32_t>(at01), tex.argb + (at01 >> 32),
                                  tex.argb + static_cast<uint32_t>(at23), tex.argb + (at23 >> 32)};
    const size_t down = static_cast<size_t>(tex.stride);
    const __m128i zero = _mm_setzero_si128();
    // A row's two texels of two pixels by two loads: a0 b0 a1 b1.
    auto row = [&](const uint32_t* a, const uint32_t* b, __m128i w)
    {
        const __m128i both =
            _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
        return LerpLanes(_mm_unpacklo_epi8(both, zero), _mm_unpackhi_epi8(both, zero), w);
    };
    for (int h = 0; h < 2; ++h)
    {
        const uint32_t* a = p[2 * h];
        const uint32_t* b = p[2 * h + 1];
        top[h] = row(a, b, t.wu[h]);
        bottom[h] = row(a + down, b + down, t.wu[h]);
    }
}

// Filters the rows down, blends with the vertex colour (colourEven and colourOdd: pixels 0
// and 1 of the four) and stores the four pixels.
template <D3dTexBlend TB>
inline void BlendBilinear(const __m128i top[2], const __m128i bottom[2], const __m128i wv[2],
                          __m128i colourEven, __m128i colourOdd, __m128i colourStep2, uint32_t* out)
{
    // The texel's own alpha (lanes 3 and 7) for MODULATE.
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    for (int h = 0; h < 2; ++h)
    {
        const __m128i texel = LerpLanes(top[h], bottom[h], wv[h]);
        __m128i px = texel;
        if constexpr (TB != D3dTexBlend::Copy)
        {
            const __m128i even = h == 0 ? colourEven : _mm_add_epi32(colourEven, colourStep2);
            const __m128i odd = h == 0 ? colourOdd : _mm_add_epi32(colourOdd, colourStep2);
            px = Mul8Lanes(_mm_packs_epi32(_mm_srai_epi32(even, 16), _mm_srai_epi32(odd, 16)),
                           texel);
            if constexpr (TB == D3dTexBlend::Modulate)
                px = _mm_or_si128(_mm_andnot_si128(alphaLanes, px),
                                  _mm_and_si128(alphaLanes, texel));
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * h), _mm_packus_epi16(px, px));
    }
}

#if defined(__AVX2__)
// The bilinear stage's steps for eight pixels at a time in 256-bit registers: each 128-bit half
// does what the four-pixel steps do, on pixels 0..3 and 4..7, so every value is the same.

inline __m256i Div255Exact8(__m256i y)
{
    return _mm256_srli_epi16(_mm256_mulhi_epu16(y, _mm256_set1_epi16(static_cast<int16_t>(0x8081))),
                             7);
}

inline __m256i Mul8Lanes8(__m256i a, __m256i b)
{
    return Div255Exact8(_mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(127)));
}

inline __m256i LerpLanes8(__m256i a, __m256i b, __m256i f)
{
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(_mm256_set1_epi16(256), f)),
                         _mm256_mullo_epi16(b, f)),
        8);
}

// Coordinates of pixels i..i + 7, as CoordLanes::At gives them four at a time.
template <bool Persp> inline void CoordsAt8(const Chunk& c, int i, __m256& u, __m256& v)
{
    const __m256 fi = _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_set1_epi32(i), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0)));
    u = _mm256_add_ps(_mm256_set1_ps(c.start[kU]), _mm256_mul_ps(_mm256_set1_ps(c.step[kU]), fi));
    v = _mm256_add_ps(_mm256_set1_ps(c.start[kV]), _mm256_mul_ps(_mm256_set1_ps(c.step[kV]), fi));
    if constexpr (Persp)
    {
        const __m256 q = _mm256_div_ps(
            _mm256_set1_ps(1.0f), _mm256_add_ps(_mm256_set1_ps(c.start[kQ]),
                                                _mm256_mul_ps(_mm256_set1_ps(c.step[kQ]), fi)));
        u = _mm256_mul_ps(u, q);
        v = _mm256_mul_ps(v, q);
    }
}

// The eight pixels' filtered texels blended with their vertex colours, stored at out, from
// their texel-space coordinates fu and fv (coordinate * size - 0.5, not NaN). colour[h] holds
// the vertex colours of pixels 2h, 2h + 1 | 2h + 4, 2h + 5 as 16-bit channels (unused for
// Copy). As TapsAt, FilterRows and BlendBilinear for each four.
template <D3dTexBlend TB>
inline void BilinearCore8(const TexView& tex, __m256 fu, __m256 fv, const __m256i colour[2],
                          uint32_t* out)
{
    const __m256 zero = _mm256_setzero_ps(), scale = _mm256_set1_ps(256.0f);
    fu = _mm256_min_ps(_mm256_max_ps(fu, zero), _mm256_set1_ps(tex.fw - 1.0f));
    fv = _mm256_min_ps(_mm256_max_ps(fv, zero), _mm256_set1_ps(tex.fh - 1.0f));
    const __m256i su = _mm256_cvttps_epi32(_mm256_mul_ps(fu, scale));
    const __m256i sv = _mm256_cvttps_epi32(_mm256_mul_ps(fv, scale));
    const __m256i uv =
        _mm256_or_si256(_mm256_srli_epi32(su, 8), _mm256_slli_epi32(_mm256_srli_epi32(sv, 8), 16));
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_madd_epi16(uv, _mm256_set1_epi32(tex.stride << 16 | 1)));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    // Per half: wu0..3 wv0..3 of its four pixels, then each weight four times; pixels 0, 1 and
    // 4, 5 in the first register, 2, 3 and 6, 7 in the second.
    const __m256i w = _mm256_packs_epi32(_mm256_and_si256(su, byte), _mm256_and_si256(sv, byte));
    const __m256i wu = _mm256_unpacklo_epi16(w, w), wv = _mm256_unpackhi_epi16(w, w);
    const __m256i wus[2] = {_mm256_unpacklo_epi32(wu, wu), _mm256_unpackhi_epi32(wu, wu)};
    const __m256i wvs[2] = {_mm256_unpacklo_epi32(wv, wv), _mm256_unpackhi_epi32(wv, wv)};
    const size_t down = static_cast<size_t>(tex.stride);
    const __m256i zero8 = _mm256_setzero_si256();
    auto pair = [&](size_t a, size_t b)
    {
        return _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tex.argb + a)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tex.argb + b)));
    };
    auto row = [&](__m256i both, __m256i wgt) {
        return LerpLanes8(_mm256_unpacklo_epi8(both, zero8), _mm256_unpackhi_epi8(both, zero8),
                          wgt);
    };
    const __m256i alphaLanes = _mm256_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
    __m256i packed[2];
    for (int h = 0; h < 2; ++h)
    {
        const int p = 2 * h; // pixels p, p + 1 and p + 4, p + 5
        const __m256i top =
            row(_mm256_set_m128i(pair(at[p + 4], at[p + 5]), pair(at[p], at[p + 1])), wus[h]);
        const __m256i bottom = row(_mm256_set_m128i(pair(at[p + 4] + down, at[p + 5] + down),
                                                    pair(at[p] + down, at[p + 1] + down)),
                                   wus[h]);
        const __m256i texel = LerpLanes8(top, bottom, wvs[h]);
        __m256i px = texel;
        if constexpr (TB != D3dTexBlend::Copy)
        {
            px = Mul8Lanes8(colour[h], texel);
            if constexpr (TB == D3dTexBlend::Modulate)
                px = _mm256_or_si256(_mm256_andnot_si256(alphaLanes, px),
                                     _mm256_and_si256(alphaLanes, texel));
        }
        packed[h] = _mm256_packus_epi16(px, px);
    }
    // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7 into 0..7.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_unpacklo_epi64(packed[0], packed[1]));
}

// The texel-space coordinates of eight pixels (see BilinearCore8).
inline void TexelCoords8(const TexView& tex, __m256 u, __m256 v, __m256& fu, __m256& fv)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    fu = _mm256_sub_ps(_mm256_mul_ps(u, _mm256_set1_ps(tex.fw)), half);
    fv = _mm256_sub_ps(_mm256_mul_ps(v, _mm256_set1_ps(tex.fh)), half);
}

// The eight pixels' filtered texels and vertex-colour blend, stored at out; pixels whose
// coordinates are NaN are dropped from the mask.
template <D3dTexBlend TB>
inline void Bilinear8(const TexView& tex, __m256 u, __m256 v, __m256i colourEven, __m256i colourOdd,
                      __m256i colourStep2, Scratch& s, int i, int n, uint32_t* out)
{
    __m256 fu, fv;
    TexelCoords8(tex, u, v, fu, fv);
    const int nan = _mm256_movemask_ps(_mm256_cmp_ps(fu, fv, _CMP_UNORD_Q));
    if (nan != 0)
        for (int k = 0; k < 8 && i + k < n; ++k)
            if (nan & (1 << k))
                s.mask[i + k] = 0;
    __m256i colour[2];
    if constexpr (TB != D3dTexBlend::Copy)
        for (int h = 0; h < 2; ++h)
        {
            const __m256i even = h == 0 ? colourEven : _mm256_add_epi32(colourEven, colourStep2);
            const __m256i odd = h == 0 ? colourOdd : _mm256_add_epi32(colourOdd, colourStep2);
            colour[h] = _mm256_packs_epi32(_mm256_srai_epi32(even, 16), _mm256_srai_epi32(odd, 16));
        }
    BilinearCore8<TB>(tex, fu, fv, colour, out);
}
#endif

// The bilinear shade stage with SSE2 for chunks whose colours are in range, four pixels at a
// time: coordinates, texel indices and weights in 32-bit lanes, then the filter and the texture
// blend on two pixels' channels at once. Every step gives the integers the plain stage gives.
// With Key the coordinates are taken from the scratch arrays, else worked out here as
// ShadeStage works them out.
template <D3dTexBlend TB, bool Persp, bool Key>
void ShadeBilinearSimd(const D3dRasterState& rs, const Chunk& c, Scratch& s)
{
    const int n = c.n;
    const TexView tex(rs.texture);
    if constexpr (Key)
        DropKeyedTexels(tex, n, s);
    // Colour lanes for an even pixel and for the odd pixel after it.
    constexpr bool kColour = TB != D3dTexBlend::Copy;
    const __m128i colourStep = ColourStepLanes<kColour>(c);
    const __m128i colourStep2 = _mm_add_epi32(colourStep, colourStep);
    const __m128i colourStep4 = _mm_add_epi32(colourStep2, colourStep2);
    __m128i colourEven = ColourStartLanes<kColour>(c);
    __m128i colourOdd = _mm_add_epi32(colourEven, colourStep);
    [[maybe_unused]] const CoordLanes coords(c);
    // Lanes past the chunk's end have mask 0 (see ShadeStage): their texel indices are clamped
    // like any others and their results are not used.
#if defined(__AVX2__)
    {
        // Colour lanes of pixels 0 | 4 and 1 | 5.
        const __m256i step = _mm256_set_m128i(colourStep, colourStep);
        const __m256i step2 = _mm256_add_epi32(step, step);
        const __m256i step8 = _mm256_slli_epi32(step, 3);
        __m256i even = _mm256_set_m128i(_mm_add_epi32(colourEven, colourStep4), colourEven);
        __m256i odd = _mm256_add_epi32(even, step);
        for (int i = 0; i < n;
             i += 8, even = _mm256_add_epi32(even, step8), odd = _mm256_add_epi32(odd, step8))
        {
            uint64_t drawn;
            std::memcpy(&drawn, s.mask + i, 8);
            if (drawn == 0)
                continue;
            __m256 u, v;
            if constexpr (Key)
            {
                u = _mm256_loadu_ps(s.u + i);
                v = _mm256_loadu_ps(s.v + i);
            }
            else
            {
                CoordsAt8<Persp>(c, i, u, v);
            }
            Bilinear8<TB>(tex, u, v, even, odd, step2, s, i, n, s.argb + i);
        }
        return;
    }
#endif
    for (int i = 0; i < n; i += 4, colourEven = _mm_add_epi32(colourEven, colourStep4),
             colourOdd = _mm_add_epi32(colourOdd, colourStep4))
    {
        uint32_t drawn;
        std::memcpy(&drawn, s.mask + i, 4);
        if (drawn == 0)
            continue;
        __m128 u, v;
        if constexpr (Key)
        {
            u = _mm_load_ps(s.u + i);
            v = _mm_load_ps(s.v + i);
        }
        else
        {
            coords.At<Persp>(i, u, v);
        }
        const BilinearTaps taps = TapsAt(tex, u, v, s, i, n);
        __m128i top[2], bottom[2];
        FilterRows(tex, taps, top, bottom);
        BlendBilinear<TB>(top, bottom, taps.wv, colourEven, colourOdd, colourStep2, s.argb + i);
    }
}

// The shade stage with SSE2 for nearest texels and chunks whose colours are in range: the
// texture blend on a pixel's four channels at once. Every step gives the integers the plain
// stage gives.
template <D3dTexBlend TB, bool Key>
void ShadeSimd(const D3dRasterState& rs, const Chunk& c, Scratch& s)
{
    const int n = c.n;
    const TexView tex(rs.texture);
#if defined(__AVX2__)
    if constexpr (TB == D3dTexBlend::Copy && !Key)
    {
        // Texels copied as they are, eight gathered at once: each index as NearestAt makes it
        // (a coordinate not above 0, NaN among them, takes texel 0; one at or past the last takes
        // the last). The coordinates past the chunk's end are 0 (see ShadeStage).
        const __m256 fw = _mm256_set1_ps(tex.fw), fh = _mm256_set1_ps(tex.fh);
        const __m256 maxU = _mm256_set1_ps(static_cast<float>(tex.width - 1));
        const __m256 maxV = _mm256_set1_ps(static_cast<float>(tex.height - 1));
        const __m256 zerof = _mm256_setzero_ps();
        const __m256i stride = _mm256_set1_epi32(tex.stride);
        const auto* texels = reinterpret_cast<const int*>(tex.argb);
        auto index = [&](__m256 t, __m256 size, __m256 max)
        {
            const __m256 x = _mm256_mul_ps(t, size);
            const __m256i above = _mm256_castps_si256(_mm256_cmp_ps(x, zerof, _CMP_GT_OQ));
            return _mm256_and_si256(above, _mm256_cvttps_epi32(_mm256_min_ps(x, max)));
        };
        for (int i = 0; i < n; i += 8)
        {
            uint64_t drawn;
            std::memcpy(&drawn, s.mask + i, 8);
            if (drawn == 0)
                continue;
            const __m256i tx = index(_mm256_loadu_ps(s.u + i), fw, maxU);
            const __m256i ty = index(_mm256_loadu_ps(s.v + i), fh, maxV);
            const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(ty, stride), tx);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.argb + i),
                                _mm256_i32gather_epi32(texels, at, 4));
        }
        return;
    }
#endif
    const __m128i zero = _mm_setzero_si128();
    __m128i colour = ColourStartLanes<TB != D3dTexBlend::Copy>(c);
    const __m128i colourStep = ColourStepLanes<TB != D3dTexBlend::Copy>(c);
    for (int i = 0; i < n; ++i, colour = _mm_add_epi32(colour, colourStep))
    {
        if (!s.mask[i])
            continue;
        const size_t at = NearestAt(tex, s.u[i], s.v[i]);
        if constexpr (Key)
            if (tex.keyed[at])
            {
                s.mask[i] = 0;
                continue;
            }
        const __m128i texel =
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(tex.argb[at])), zero);
        __m128i out = texel;
        if constexpr (TB != D3dTexBlend::Copy)
        {
            const __m128i vertex = _mm_srai_epi32(colour, 16);
            out = Mul8Lanes(_mm_packs_epi32(vertex, vertex), texel);
            if constexpr (TB == D3dTexBlend::Modulate)
            {
                // The texel's own alpha (lane 3).
                const __m128i alphaLane = _mm_set_epi16(0, 0, 0, 0, -1, 0, 0, 0);
                out =
                    _mm_or_si128(_mm_andnot_si128(alphaLane, out), _mm_and_si128(alphaLane, texel));
            }
        }
        s.argb[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(out, out)));
    }
}
#endif

template <Tex T, bool Persp, D3dTexBlend TB, bool Key>
void ShadeStage(const D3dRasterState& rs, const Chunk& c, Scratch& s)
{
    const int n = c.n;
#if defined(__SSE2__)
    if constexpr (T == Tex::Bilinear && !Key)
        if ((TB == D3dTexBlend::Copy || (c.inRange & kColoursInRange)) && SmallTexture(*rs.texture))
        {
            ShadeBilinearSimd<TB, Persp, false>(rs, c, s);
            return;
        }
#endif
    // Texture coordinates first, in a loop of their own that the compiler can vectorise; the
    // values are those of start + i * step, divided by q, exactly as one pixel at a time.
    if constexpr (T != Tex::None)
    {
        const float u0 = c.start[kU], du = c.step[kU];
        const float v0 = c.start[kV], dv = c.step[kV];
        [[maybe_unused]] const float q0 = c.start[kQ], dq = c.step[kQ];
        for (int i = 0; i < n; ++i)
        {
            const float fi = static_cast<float>(i);
            float u = u0 + du * fi, v = v0 + dv * fi;
            if constexpr (Persp)
            {
                const float q = 1.0f / (q0 + dq * fi);
                u *= q;
                v *= q;
            }
            s.u[i] = u;
            s.v[i] = v;
        }
#if defined(__SSE2__)
        for (int i = n; i % 8 != 0; ++i)
            s.u[i] = s.v[i] = 0.0f;
        if (TB == D3dTexBlend::Copy || (c.inRange & kColoursInRange))
        {
            if constexpr (T == Tex::Bilinear)
            {
                if (SmallTexture(*rs.texture))
                {
                    ShadeBilinearSimd<TB, Persp, Key>(rs, c, s);
                    return;
                }
            }
            else
            {
                ShadeSimd<TB, Key>(rs, c, s);
                return;
            }
        }
#endif
    }
    ShadeScalar<T, TB, Key>(rs, c, s);
}

#if defined(__AVX2__)
// For each set of eight lanes (a bit a lane), the set lanes' numbers in order, a byte each,
// then 0s: the permutation that moves them to the front.
struct PackLanes
{
    uint64_t lanes[256];
    constexpr PackLanes() : lanes()
    {
        for (int m = 0; m < 256; ++m)
        {
            int k = 0;
            for (int b = 0; b < 8; ++b)
                if ((m >> b) & 1)
                    lanes[m] |= static_cast<uint64_t>(b) << (8 * k++);
        }
    }
};
constexpr PackLanes kPackLanes;

// For each set of eight lanes, each set lane's place among the set ones (a byte a lane, 0 for
// the lanes not set): the permutation that puts packed lanes back where they came from.
struct UnpackLanes
{
    uint64_t lanes[256];
    constexpr UnpackLanes() : lanes()
    {
        for (int m = 0; m < 256; ++m)
        {
            int k = 0;
            for (int b = 0; b < 8; ++b)
                if ((m >> b) & 1)
                    lanes[m] |= static_cast<uint64_t>(k++) << (8 * b);
        }
    }
};
constexpr UnpackLanes kUnpackLanes;

// The bilinear shade stage of a batch of spans: each span's drawn pixels, eight at a time,
// have their coordinates (and vertex colours) worked out as ShadeBilinearSimd works them out,
// and are packed together, so that the filter runs on full groups of eight whatever the
// spans' lengths; the colours are then put back in each span's place. A span the SIMD stage
// does not take is shaded on its own.
template <D3dTexBlend TB, bool Persp>
void ShadeBilinearBatch(const D3dRasterState& rs, SpanBatch& b)
{
    constexpr bool kColour = TB != D3dTexBlend::Copy;
    constexpr int kMax = SpanBatch::kSpans * kChunk + 8;
    alignas(32) float fus[kMax], fvs[kMax];
    alignas(32) uint32_t colours[kMax], shaded[kMax];
    // Where each group of eight came from: its colours' place in the span, its first packed
    // pixel, and its drawn lanes.
    struct Group
    {
        uint32_t* out;
        int first, drawn;
    };
    Group groups[SpanBatch::kSpans * kChunk / 8];
    int groupCount = 0;
    const TexView tex(rs.texture);
    const bool small = SmallTexture(*rs.texture);
    const __m256i lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    int packed = 0;
    for (int k = 0; k < b.count; ++k)
    {
        const Chunk& c = b.c[k];
        Scratch& s = b.s[k];
        if (!small || (kColour && !(c.inRange & kColoursInRange)))
        {
            ShadeStage<Tex::Bilinear, Persp, TB, false>(rs, c, s);
            continue;
        }
        // Each channel's fixed-point value at pixels i..i + 7 (their low 32 bits).
        __m256i channel[4], channelStep8[4];
        if constexpr (kColour)
        {
            static constexpr int kChannels[4] = {kFixB, kFixG, kFixR, kFixA};
            for (int ch = 0; ch < 4; ++ch)
            {
                const __m256i step =
                    _mm256_set1_epi32(static_cast<int32_t>(c.fixStep[kChannels[ch]]));
                channel[ch] = _mm256_add_epi32(
                    _mm256_set1_epi32(static_cast<int32_t>(c.fixStart[kChannels[ch]])),
                    _mm256_mullo_epi32(step, lanes));
                channelStep8[ch] = _mm256_slli_epi32(step, 3);
            }
        }
        const int n = c.n;
        for (int i = 0; i < n; i += 8)
        {
            if constexpr (kColour)
                if (i != 0)
                    for (int ch = 0; ch < 4; ++ch)
                        channel[ch] = _mm256_add_epi32(channel[ch], channelStep8[ch]);
            const __m128i maskBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.mask + i));
            int drawn = _mm_movemask_epi8(_mm_cmpgt_epi8(maskBytes, _mm_setzero_si128()));
            if (drawn == 0)
                continue;
            __m256 u, v, fu, fv;
            CoordsAt8<Persp>(c, i, u, v);
            TexelCoords8(tex, u, v, fu, fv);
            const int nan = _mm256_movemask_ps(_mm256_cmp_ps(fu, fv, _CMP_UNORD_Q)) & drawn;
            if (nan != 0)
            {
                for (int l = 0; l < 8; ++l)
                    if (nan & (1 << l))
                        s.mask[i + l] = 0;
                drawn &= ~nan;
            }
            const __m256i order = _mm256_cvtepu8_epi32(
                _mm_cvtsi64_si128(static_cast<int64_t>(kPackLanes.lanes[drawn])));
            _mm256_storeu_ps(fus + packed, _mm256_permutevar8x32_ps(fu, order));
            _mm256_storeu_ps(fvs + packed, _mm256_permutevar8x32_ps(fv, order));
            if constexpr (kColour)
            {
                // The channels are in 0..255 (the span's colours are in range): b, g, r, a.
                __m256i bgra = _mm256_srli_epi32(channel[0], 16);
                for (int ch = 1; ch < 4; ++ch)
                    bgra = _mm256_or_si256(
                        bgra, _mm256_slli_epi32(_mm256_srli_epi32(channel[ch], 16), 8 * ch));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours + packed),
                                    _mm256_permutevar8x32_epi32(bgra, order));
            }
            groups[groupCount++] = {s.argb + i, packed, drawn};
            packed += __builtin_popcount(static_cast<unsigned>(drawn));
        }
    }
    if (packed == 0)
        return;
    // The last group's lanes past the packed pixels shade texel 0, unused; and the eight after
    // them are set, read by the last group put back (into lanes not drawn).
    _mm256_storeu_ps(fus + packed, _mm256_setzero_ps());
    _mm256_storeu_ps(fvs + packed, _mm256_setzero_ps());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours + packed), _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(shaded + ((packed + 7) & ~7)),
                        _mm256_setzero_si256());
    const __m256i zero = _mm256_setzero_si256();
    for (int j = 0; j < packed; j += 8)
    {
        __m256i colour[2];
        if constexpr (kColour)
        {
            const __m256i bgra = _mm256_load_si256(reinterpret_cast<const __m256i*>(colours + j));
            colour[0] = _mm256_unpacklo_epi8(bgra, zero); // pixels 0, 1 | 4, 5
            colour[1] = _mm256_unpackhi_epi8(bgra, zero); // pixels 2, 3 | 6, 7
        }
        BilinearCore8<TB>(tex, _mm256_load_ps(fus + j), _mm256_load_ps(fvs + j), colour,
                          shaded + j);
    }
    // Each group's eight colours put back in its lanes: the lanes not drawn take any colour,
    // which the output stage does not use.
    for (int g = 0; g < groupCount; ++g)
    {
        const Group& group = groups[g];
        const __m256i order = _mm256_cvtepu8_epi32(
            _mm_cvtsi64_si128(static_cast<int64_t>(kUnpackLanes.lanes[group.drawn])));
        const __m256i packedColours =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shaded + group.first));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(group.out),
                            _mm256_permutevar8x32_epi32(packedColours, order));
    }
}

template <bool Persp> BatchFn PickBatchBlend(const D3dRasterState& rs)
{
    switch (rs.texBlend)
    {
        case D3dTexBlend::Copy:
            return ShadeBilinearBatch<D3dTexBlend::Copy, Persp>;
        case D3dTexBlend::ModulateAlpha:
            return ShadeBilinearBatch<D3dTexBlend::ModulateAlpha, Persp>;
        default:
            return ShadeBilinearBatch<D3dTexBlend::Modulate, Persp>;
    }
}
#endif

// The batch shade stage for a state, or null where spans are shaded one by one.
BatchFn PickBatch([[maybe_unused]] const D3dRasterState& rs, [[maybe_unused]] bool perspective)
{
#if defined(__AVX2__)
    if (rs.texture != nullptr && rs.bilinear && !rs.colorKey)
        return perspective ? PickBatchBlend<true>(rs) : PickBatchBlend<false>(rs);
#endif
    return nullptr;
}

// Output stage.
template <D3dTarget F> inline uint32_t ReadRgb(const D3dRasterState& rs, const uint8_t* p)
{
    if constexpr (F == D3dTarget::Palette8)
    {
        const PALETTEENTRY& e = rs.palette[*p];
        return static_cast<uint32_t>(e.peRed) << 16 | static_cast<uint32_t>(e.peGreen) << 8 |
               e.peBlue;
    }
    else
    {
        uint16_t px;
        std::memcpy(&px, p, 2);
        uint32_t r, g, b;
        if constexpr (F == D3dTarget::Rgb565)
        {
            r = (px >> 11) & 31, g = (px >> 5) & 63, b = px & 31;
            g = (g << 2) | (g >> 4);
        }
        else
        {
            r = (px >> 10) & 31, g = (px >> 5) & 31, b = px & 31;
            g = (g << 3) | (g >> 2);
        }
        r = (r << 3) | (r >> 2);
        b = (b << 3) | (b >> 2);
        return r << 16 | g << 8 | b;
    }
}

template <D3dTarget F>
inline void WriteRgb(const D3dRasterState& rs, uint8_t* p, uint32_t r, uint32_t g, uint32_t b)
{
    if constexpr (F == D3dTarget::Palette8)
        *p = rs.ramp[(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)];
    else
    {
        uint16_t px = F == D3dTarget::Rgb565
                          ? static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
                          : static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        std::memcpy(p, &px, 2);
    }
}

// A 4x4 ordered pattern: a pixel of alpha a is drawn where its cell is below a / 16.
constexpr uint8_t kStipple[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

#if defined(__SSE2__)
// (x + 127) / 255 of 16-bit lanes holding x <= 255 * 255.
inline __m128i Div255Lanes(__m128i x)
{
    return Div255Exact(_mm_add_epi16(x, _mm_set1_epi16(127)));
}

// One 8-bit channel of eight 0xAARRGGBB pixels as 16-bit lanes.
inline __m128i ChannelLanes(__m128i p0, __m128i p1, int shift)
{
    const __m128i ff = _mm_set1_epi32(0xFF);
    return _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(p0, _mm_cvtsi32_si128(shift)), ff),
                           _mm_and_si128(_mm_srl_epi32(p1, _mm_cvtsi32_si128(shift)), ff));
}

// The red, green and blue channels of eight pixels, 0..255 in 16-bit lanes.
struct RgbLanes
{
    __m128i r, g, b;
};

// The channels of eight 0xAARRGGBB pixels.
inline RgbLanes ColourLanes(__m128i p0, __m128i p1)
{
    return {ChannelLanes(p0, p1, 16), ChannelLanes(p0, p1, 8), ChannelLanes(p0, p1, 0)};
}

// Lanes set for the pixels of i..i + 7 the target keeps: those past the chunk's end, and those
// the mask leaves out.
inline __m128i KeepLanes(const Scratch& s, int i, int n)
{
    const __m128i lanes = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i past = _mm_cmpgt_epi16(lanes, _mm_set1_epi16(static_cast<int16_t>(n - i - 1)));
    return _mm_or_si128(
        past,
        _mm_cmpeq_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.mask + i)), zero),
            zero));
}

// (c * w + other * (255 - w) + 127) / 255 of each channel: fog, or the alpha blend.
inline void MixLanes(RgbLanes& c, __m128i w, const RgbLanes& other)
{
    const __m128i nw = _mm_sub_epi16(_mm_set1_epi16(255), w);
    c.r = Div255Lanes(_mm_add_epi16(_mm_mullo_epi16(c.r, w), _mm_mullo_epi16(other.r, nw)));
    c.g = Div255Lanes(_mm_add_epi16(_mm_mullo_epi16(c.g, w), _mm_mullo_epi16(other.g, nw)));
    c.b = Div255Lanes(_mm_add_epi16(_mm_mullo_epi16(c.b, w), _mm_mullo_epi16(other.b, nw)));
}

// c + other of each channel, at most 255: the additive blend.
inline void AddLanes(RgbLanes& c, const RgbLanes& other)
{
    const __m128i max = _mm_set1_epi16(255);
    c.r = _mm_min_epi16(_mm_add_epi16(c.r, other.r), max);
    c.g = _mm_min_epi16(_mm_add_epi16(c.g, other.g), max);
    c.b = _mm_min_epi16(_mm_add_epi16(c.b, other.b), max);
}

// Eight 16-bit target pixels widened to 8-bit channels, as ReadRgb widens one.
template <D3dTarget F> inline RgbLanes UnpackTargetLanes(__m128i px)
{
    RgbLanes c;
    if constexpr (F == D3dTarget::Rgb565)
    {
        c.r = _mm_and_si128(_mm_srli_epi16(px, 11), _mm_set1_epi16(31));
        c.g = _mm_and_si128(_mm_srli_epi16(px, 5), _mm_set1_epi16(63));
        c.g = _mm_or_si128(_mm_slli_epi16(c.g, 2), _mm_srli_epi16(c.g, 4));
    }
    else
    {
        c.r = _mm_and_si128(_mm_srli_epi16(px, 10), _mm_set1_epi16(31));
        c.g = _mm_and_si128(_mm_srli_epi16(px, 5), _mm_set1_epi16(31));
        c.g = _mm_or_si128(_mm_slli_epi16(c.g, 3), _mm_srli_epi16(c.g, 2));
    }
    c.b = _mm_and_si128(px, _mm_set1_epi16(31));
    c.r = _mm_or_si128(_mm_slli_epi16(c.r, 3), _mm_srli_epi16(c.r, 2));
    c.b = _mm_or_si128(_mm_slli_epi16(c.b, 3), _mm_srli_epi16(c.b, 2));
    return c;
}

// Eight pixels packed in the target's 16-bit format, as WriteRgb packs one.
template <D3dTarget F> inline __m128i PackTargetLanes(const RgbLanes& c)
{
    if constexpr (F == D3dTarget::Rgb565)
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(c.r, 3), 11),
                                         _mm_slli_epi16(_mm_srli_epi16(c.g, 2), 5)),
                            _mm_srli_epi16(c.b, 3));
    else
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(c.r, 3), 10),
                                         _mm_slli_epi16(_mm_srli_epi16(c.g, 3), 5)),
                            _mm_srli_epi16(c.b, 3));
}

// old where keep is set, else drawn.
inline __m128i SelectLanes(__m128i keep, __m128i old, __m128i drawn)
{
    return _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, drawn));
}

#if defined(__AVX2__)
// Sixteen pixels at a time: the same steps on 256-bit registers.
struct RgbLanes16
{
    __m256i r, g, b;
};

inline __m256i ChannelLanes16(__m256i p0, __m256i p1, int shift)
{
    const __m256i ff = _mm256_set1_epi32(0xFF);
    const __m128i count = _mm_cvtsi32_si128(shift);
    return _mm256_packs_epi32(_mm256_and_si256(_mm256_srl_epi32(p0, count), ff),
                              _mm256_and_si256(_mm256_srl_epi32(p1, count), ff));
}

inline void MixLanes16(RgbLanes16& c, __m256i w, const RgbLanes16& other)
{
    const __m256i nw = _mm256_sub_epi16(_mm256_set1_epi16(255), w);
    const __m256i bias = _mm256_set1_epi16(127);
    auto mix = [&](__m256i a, __m256i b)
    {
        return Div255Exact8(_mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(a, w), _mm256_mullo_epi16(b, nw)), bias));
    };
    c.r = mix(c.r, other.r);
    c.g = mix(c.g, other.g);
    c.b = mix(c.b, other.b);
}

// c + other of each channel, at most 255: the additive blend.
inline void AddLanes16(RgbLanes16& c, const RgbLanes16& other)
{
    const __m256i max = _mm256_set1_epi16(255);
    c.r = _mm256_min_epi16(_mm256_add_epi16(c.r, other.r), max);
    c.g = _mm256_min_epi16(_mm256_add_epi16(c.g, other.g), max);
    c.b = _mm256_min_epi16(_mm256_add_epi16(c.b, other.b), max);
}

template <D3dTarget F> inline RgbLanes16 UnpackTargetLanes16(__m256i px)
{
    RgbLanes16 c;
    const __m256i five = _mm256_set1_epi16(31);
    if constexpr (F == D3dTarget::Rgb565)
    {
        c.r = _mm256_and_si256(_mm256_srli_epi16(px, 11), five);
        c.g = _mm256_and_si256(_mm256_srli_epi16(px, 5), _mm256_set1_epi16(63));
        c.g = _mm256_or_si256(_mm256_slli_epi16(c.g, 2), _mm256_srli_epi16(c.g, 4));
    }
    else
    {
        c.r = _mm256_and_si256(_mm256_srli_epi16(px, 10), five);
        c.g = _mm256_and_si256(_mm256_srli_epi16(px, 5), five);
        c.g = _mm256_or_si256(_mm256_slli_epi16(c.g, 3), _mm256_srli_epi16(c.g, 2));
    }
    c.b = _mm256_and_si256(px, five);
    c.r = _mm256_or_si256(_mm256_slli_epi16(c.r, 3), _mm256_srli_epi16(c.r, 2));
    c.b = _mm256_or_si256(_mm256_slli_epi16(c.b, 3), _mm256_srli_epi16(c.b, 2));
    return c;
}

template <D3dTarget F> inline __m256i PackTargetLanes16(const RgbLanes16& c)
{
    if constexpr (F == D3dTarget::Rgb565)
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(c.r, 3), 11),
                                               _mm256_slli_epi16(_mm256_srli_epi16(c.g, 2), 5)),
                               _mm256_srli_epi16(c.b, 3));
    else
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(c.r, 3), 10),
                                               _mm256_slli_epi16(_mm256_srli_epi16(c.g, 3), 5)),
                               _mm256_srli_epi16(c.b, 3));
}

// old where keep is set, else drawn.
inline __m256i SelectLanes16(__m256i keep, __m256i old, __m256i drawn)
{
    return _mm256_blendv_epi8(drawn, old, keep);
}

// The output stage's blocks of sixteen pixels, up to `blocks` (a multiple of sixteen; lanes
// past the chunk's end keep the pixels they hold), eight at a time doing the rest; returns the
// pixels done.
template <bool Fog, D3dBlend B, bool ZWrite, D3dTarget F>
int OutputBlocks16(const D3dRasterState& rs, const Chunk& c, Scratch& s, uint16_t* row,
                   uint16_t* zrow, int blocks)
{
    const int n = c.n;
    if (blocks == 0)
        return 0;
    const RgbLanes16 fogColour = {
        _mm256_set1_epi16(static_cast<int16_t>((rs.fogColor >> 16) & 0xFF)),
        _mm256_set1_epi16(static_cast<int16_t>((rs.fogColor >> 8) & 0xFF)),
        _mm256_set1_epi16(static_cast<int16_t>(rs.fogColor & 0xFF))};
    __m256i fogA, fogB, fogStep16;
    LinearLanes16(FixStart<Fog>(c, kFixFog), FixStep<Fog>(c, kFixFog), fogA, fogB, fogStep16);
    const __m256i lanes = Lanes16();
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i < blocks; i += 16)
    {
        // Lanes the target keeps: past the chunk's end, or left out by the mask.
        const __m256i past =
            _mm256_cmpgt_epi16(lanes, _mm256_set1_epi16(static_cast<int16_t>(n - i - 1)));
        const __m256i masked =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.mask + i)));
        const __m256i keep = _mm256_or_si256(past, _mm256_cmpeq_epi16(masked, zero));
        // Pixels 0..3 and 8..11, and 4..7 and 12..15, so that the packs keep their order.
        const __m256i q0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.argb + i));
        const __m256i q1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.argb + i + 8));
        const __m256i p0 = _mm256_permute2x128_si256(q0, q1, 0x20);
        const __m256i p1 = _mm256_permute2x128_si256(q0, q1, 0x31);
        RgbLanes16 colour = {ChannelLanes16(p0, p1, 16), ChannelLanes16(p0, p1, 8),
                             ChannelLanes16(p0, p1, 0)};
        if constexpr (Fog)
        {
            MixLanes16(colour,
                       _mm256_packs_epi32(_mm256_srli_epi32(fogA, 16), _mm256_srli_epi32(fogB, 16)),
                       fogColour);
            fogA = _mm256_add_epi32(fogA, fogStep16);
            fogB = _mm256_add_epi32(fogB, fogStep16);
        }
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        if constexpr (B == D3dBlend::SrcAlpha)
            MixLanes16(colour, ChannelLanes16(p0, p1, 24), UnpackTargetLanes16<F>(old));
        else if constexpr (B == D3dBlend::Add)
            AddLanes16(colour, UnpackTargetLanes16<F>(old));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i),
                            SelectLanes16(keep, old, PackTargetLanes16<F>(colour)));
        if constexpr (ZWrite)
        {
            const __m256i oldZ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zrow + i));
            const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.z + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(zrow + i), SelectLanes16(keep, oldZ, z));
        }
    }
    return i;
}
#endif

// The output stage eight pixels at a time for 16-bit targets, no blend, the alpha blend or the
// additive one, with or without fog; the same integers as one pixel at a time. Returns the
// pixels done (a multiple of eight; the rest are left to the plain loop).
template <bool Fog, D3dBlend B, bool ZWrite, D3dTarget F>
int OutputSimd(const D3dRasterState& rs, const Chunk& c, Scratch& s)
{
    const int n = c.n;
    // A last part-block is done the same way if the row has room for all eight: its lanes past
    // the chunk keep the pixels they hold (the row is this thread's alone).
    int blocks = n & ~7;
    if (static_cast<DWORD>(c.x + ((n + 7) & ~7)) <= rs.target->width)
        blocks = (n + 7) & ~7;
    if (blocks == 0)
        return 0;
    if constexpr (Fog)
        if (!(c.inRange & kFogInRange))
            return 0;
    auto* row = reinterpret_cast<uint16_t*>(DdRow(*rs.target, c.y)) + c.x;
    uint16_t* zrow = nullptr;
    if constexpr (ZWrite)
        zrow = reinterpret_cast<uint16_t*>(DdRow(*rs.zbuffer, c.y)) + c.x;
    const RgbLanes fogColour = {_mm_set1_epi16(static_cast<int16_t>((rs.fogColor >> 16) & 0xFF)),
                                _mm_set1_epi16(static_cast<int16_t>((rs.fogColor >> 8) & 0xFF)),
                                _mm_set1_epi16(static_cast<int16_t>(rs.fogColor & 0xFF))};
    int i = 0;
#if defined(__AVX2__)
    // Sixteen at a time likewise, a last part-block too if the row has room for all sixteen.
    int blocks16 = n & ~15;
    if (static_cast<DWORD>(c.x + ((n + 15) & ~15)) <= rs.target->width)
        blocks16 = (n + 15) & ~15;
    i = OutputBlocks16<Fog, B, ZWrite, F>(rs, c, s, row, zrow, blocks16);
#endif
    const int64_t df = FixStep<Fog>(c, kFixFog);
    const int64_t f0 = FixStart<Fog>(c, kFixFog) + df * i;
    __m128i fogLo, fogHi, fogStep8;
    LinearLanes(f0, df, fogLo, fogHi, fogStep8);
    for (; i < blocks; i += 8)
    {
        const __m128i keep = KeepLanes(s, i, n);
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.argb + i));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.argb + i + 4));
        RgbLanes colour = ColourLanes(p0, p1);
        if constexpr (Fog)
        {
            MixLanes(colour, _mm_packs_epi32(_mm_srli_epi32(fogLo, 16), _mm_srli_epi32(fogHi, 16)),
                     fogColour);
            fogLo = _mm_add_epi32(fogLo, fogStep8);
            fogHi = _mm_add_epi32(fogHi, fogStep8);
        }
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        if constexpr (B == D3dBlend::SrcAlpha)
            MixLanes(colour, ChannelLanes(p0, p1, 24), UnpackTargetLanes<F>(old));
        else if constexpr (B == D3dBlend::Add)
            AddLanes(colour, UnpackTargetLanes<F>(old));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                         SelectLanes(keep, old, PackTargetLanes<F>(colour)));
        if constexpr (ZWrite)
        {
            const __m128i oldZ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zrow + i));
            const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.z + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(zrow + i), SelectLanes(keep, oldZ, z));
        }
    }
    return std::min(i, n);
}
#endif

#if defined(__SSE2__)
// The output stage eight pixels at a time for 8-bit targets without a blend: the colours, with
// fog, packed to 5:5:5 as WriteRgb packs them, each then taken through the ramp table; the same
// bytes as one pixel at a time. Returns the pixels done.
template <bool Fog, bool ZWrite>
int OutputSimdPalette8(const D3dRasterState& rs, const Chunk& c, Scratch& s)
{
    const int n = c.n;
    if constexpr (Fog)
        if (!(c.inRange & kFogInRange))
            return 0;
    uint8_t* row = DdRow(*rs.target, c.y) + c.x;
    uint16_t* zrow = nullptr;
    if constexpr (ZWrite)
        zrow = reinterpret_cast<uint16_t*>(DdRow(*rs.zbuffer, c.y)) + c.x;
    const RgbLanes fogColour = {_mm_set1_epi16(static_cast<int16_t>((rs.fogColor >> 16) & 0xFF)),
                                _mm_set1_epi16(static_cast<int16_t>((rs.fogColor >> 8) & 0xFF)),
                                _mm_set1_epi16(static_cast<int16_t>(rs.fogColor & 0xFF))};
    __m128i fogLo, fogHi, fogStep8;
    LinearLanes(FixStart<Fog>(c, kFixFog), FixStep<Fog>(c, kFixFog), fogLo, fogHi, fogStep8);
    alignas(16) uint16_t index[8];
    const uint8_t* ramp = rs.ramp;
    for (int i = 0; i < n; i += 8)
    {
        // Lanes past the chunk's end shade what the scratch holds there, and are not written.
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.argb + i));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.argb + i + 4));
        RgbLanes colour = ColourLanes(p0, p1);
        if constexpr (Fog)
        {
            MixLanes(colour, _mm_packs_epi32(_mm_srli_epi32(fogLo, 16), _mm_srli_epi32(fogHi, 16)),
                     fogColour);
            fogLo = _mm_add_epi32(fogLo, fogStep8);
            fogHi = _mm_add_epi32(fogHi, fogStep8);
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(index),
                        PackTargetLanes<D3dTarget::Rgb555>(colour));
        const int m = std::min(8, n - i);
        for (int j = 0; j < m; ++j)
        {
            if (!s.mask[i + j])
                continue;
            row[i + j] = ramp[index[j]];
            if constexpr (ZWrite)
                zrow[i + j] = s.z[i + j];
        }
    }
    return n;
}
#endif

// The fog colour's channels.
struct FogColour
{
    uint32_t r, g, b;
    explicit FogColour(const D3dRasterState& rs)
        : r((rs.fogColor >> 16) & 0xFF), g((rs.fogColor >> 8) & 0xFF), b(rs.fogColor & 0xFF)
    {
    }
};

// The output stage of one pixel drawn (its mask set): px its shaded colour, fog its fixed-point
// fog factor, z its depth; p the pixel in the target, pz its depth (ZWrite), x its column and
// stipple its row of the pattern (Stipple).
template <bool Fog, D3dBlend B, bool ZWrite, D3dTarget F>
inline void OutputPixel(const D3dRasterState& rs, uint8_t* p, uint16_t* pz, int x,
                        [[maybe_unused]] const uint8_t* stipple, const FogColour& fogColour,
                        uint32_t px, [[maybe_unused]] int64_t fog, [[maybe_unused]] uint16_t z)
{
    uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    [[maybe_unused]] const uint32_t a = px >> 24;
    if constexpr (B == D3dBlend::Stipple)
    {
        if (((a * 16 + 128) >> 8) <= stipple[x & 3])
            return;
    }
    if constexpr (Fog)
    {
        const uint32_t f = Clamp255(fog >> 16);
        r = (r * f + fogColour.r * (255 - f) + 127) / 255;
        g = (g * f + fogColour.g * (255 - f) + 127) / 255;
        b = (b * f + fogColour.b * (255 - f) + 127) / 255;
    }
    if constexpr (B != D3dBlend::None && B != D3dBlend::Stipple)
    {
        const uint32_t d = ReadRgb<F>(rs, p);
        const uint32_t dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
        auto mix = [=](uint32_t sc, uint32_t dc) -> uint32_t
        {
            uint32_t v = 0;
            if constexpr (B == D3dBlend::SrcAlpha)
                v = (sc * a + dc * (255 - a) + 127) / 255;
            else if constexpr (B == D3dBlend::Add)
                v = sc + dc;
            else if constexpr (B == D3dBlend::InvSrcColorAdd)
                v = Mul8(sc, 255 - sc) + dc;
            else
                v = sc + Mul8(dc, 255 - sc);
            return v > 255 ? 255 : v;
        };
        r = mix(r, dr), g = mix(g, dg), b = mix(b, db);
    }
    WriteRgb<F>(rs, p, r, g, b);
    if constexpr (ZWrite)
        *pz = z;
}

template <bool Fog, D3dBlend B, bool ZWrite, D3dTarget F>
void OutputStage(const D3dRasterState& rs, const Chunk& c, Scratch& s)
{
#if defined(__AVX2__)
    // A short row in one block of sixteen, as OutputSimd does it, if the row has room for all
    // sixteen: most rows of small triangles, without its loops.
    if constexpr (F != D3dTarget::Palette8 &&
                  (B == D3dBlend::None || B == D3dBlend::SrcAlpha || B == D3dBlend::Add))
        if (c.n <= 16 && static_cast<DWORD>(c.x + 16) <= rs.target->width &&
            (!Fog || (c.inRange & kFogInRange)))
        {
            uint16_t* zrow16 = nullptr;
            if constexpr (ZWrite)
                zrow16 = reinterpret_cast<uint16_t*>(DdRow(*rs.zbuffer, c.y)) + c.x;
            OutputBlocks16<Fog, B, ZWrite, F>(
                rs, c, s, reinterpret_cast<uint16_t*>(DdRow(*rs.target, c.y)) + c.x, zrow16, 16);
            return;
        }
#endif
    constexpr size_t bpp = F == D3dTarget::Palette8 ? 1 : 2;
    uint8_t* row = DdRow(*rs.target, c.y) + static_cast<size_t>(c.x) * bpp;
    uint16_t* zrow = nullptr;
    if constexpr (ZWrite)
        zrow = reinterpret_cast<uint16_t*>(DdRow(*rs.zbuffer, c.y)) + c.x;
    const FogColour fogColour(rs);
    [[maybe_unused]] const uint8_t* stipple = kStipple[c.y & 3];
    int i = 0;
#if defined(__SSE2__)
    if constexpr (F != D3dTarget::Palette8 &&
                  (B == D3dBlend::None || B == D3dBlend::SrcAlpha || B == D3dBlend::Add))
        i = OutputSimd<Fog, B, ZWrite, F>(rs, c, s);
    else if constexpr (F == D3dTarget::Palette8 && B == D3dBlend::None)
        i = OutputSimdPalette8<Fog, ZWrite>(rs, c, s);
#endif
    int64_t fog = FixStart<Fog>(c, kFixFog) + FixStep<Fog>(c, kFixFog) * i;
    const int64_t dfog = FixStep<Fog>(c, kFixFog);
    const int n = c.n;
    for (; i < n; ++i, fog += dfog)
    {
        if (!s.mask[i])
            continue;
        uint16_t* pz = nullptr;
        if constexpr (ZWrite)
            pz = zrow + i;
        OutputPixel<Fog, B, ZWrite, F>(rs, row + static_cast<size_t>(i) * bpp, pz, c.x + i, stipple,
                                       fogColour, s.argb[i], fog, s.z[i]);
    }
}

template <Tex T, bool P, D3dTexBlend TB> StageFn PickShadeKey(bool key)
{
    return key ? ShadeStage<T, P, TB, true> : ShadeStage<T, P, TB, false>;
}

template <Tex T, bool P> StageFn PickShadeBlend(const D3dRasterState& rs)
{
    switch (rs.texBlend)
    {
        case D3dTexBlend::Copy:
            return PickShadeKey<T, P, D3dTexBlend::Copy>(rs.colorKey);
        case D3dTexBlend::ModulateAlpha:
            return PickShadeKey<T, P, D3dTexBlend::ModulateAlpha>(rs.colorKey);
        default:
            return PickShadeKey<T, P, D3dTexBlend::Modulate>(rs.colorKey);
    }
}

template <Tex T> StageFn PickShadePersp(const D3dRasterState& rs, bool perspective)
{
    return perspective ? PickShadeBlend<T, true>(rs) : PickShadeBlend<T, false>(rs);
}

StageFn PickShade(const D3dRasterState& rs, bool perspective)
{
    if (rs.texture == nullptr)
        return ShadeStage<Tex::None, false, D3dTexBlend::Modulate, false>;
    return rs.bilinear ? PickShadePersp<Tex::Bilinear>(rs, perspective)
                       : PickShadePersp<Tex::Nearest>(rs, perspective);
}

template <bool Fog, D3dBlend B, bool ZW> StageFn PickOutputFormat(D3dTarget f)
{
    switch (f)
    {
        case D3dTarget::Rgb555:
            return OutputStage<Fog, B, ZW, D3dTarget::Rgb555>;
        case D3dTarget::Palette8:
            return OutputStage<Fog, B, ZW, D3dTarget::Palette8>;
        default:
            return OutputStage<Fog, B, ZW, D3dTarget::Rgb565>;
    }
}

template <bool Fog, D3dBlend B> StageFn PickOutputZ(const D3dRasterState& rs, bool zWrite)
{
    return zWrite ? PickOutputFormat<Fog, B, true>(rs.format)
                  : PickOutputFormat<Fog, B, false>(rs.format);
}

template <bool Fog> StageFn PickOutputBlend(const D3dRasterState& rs, bool zWrite)
{
    switch (rs.blend)
    {
        case D3dBlend::SrcAlpha:
            return PickOutputZ<Fog, D3dBlend::SrcAlpha>(rs, zWrite);
        case D3dBlend::Add:
            return PickOutputZ<Fog, D3dBlend::Add>(rs, zWrite);
        case D3dBlend::InvSrcColorAdd:
            return PickOutputZ<Fog, D3dBlend::InvSrcColorAdd>(rs, zWrite);
        case D3dBlend::AddInvSrcColor:
            return PickOutputZ<Fog, D3dBlend::AddInvSrcColor>(rs, zWrite);
        case D3dBlend::Stipple:
            return PickOutputZ<Fog, D3dBlend::Stipple>(rs, zWrite);
        default:
            return PickOutputZ<Fog, D3dBlend::None>(rs, zWrite);
    }
}
} // namespace

Pipeline PickPipeline(const D3dRasterState& rs, bool perspective)
{
    bool hasZ = rs.zbuffer != nullptr;
    Pipeline p;
    p.depth = hasZ && rs.zTest ? DepthStage<true> : DepthStage<false>;
    p.shade = PickShade(rs, perspective);
    p.shadeBatch = PickBatch(rs, perspective);
    p.output = rs.fog ? PickOutputBlend<true>(rs, hasZ && rs.zWrite)
                      : PickOutputBlend<false>(rs, hasZ && rs.zWrite);
    p.colour = rs.texture == nullptr || rs.texBlend != D3dTexBlend::Copy;
    p.fog = rs.fog;
    return p;
}

void FixFromFloats(Chunk& c)
{
    static constexpr int kFrom[kFixCount] = {kZ, kR, kG, kB, kA, kFog};
    for (int f = 0; f < kFixCount; ++f)
    {
        const double scale = f == kFixZ ? 65535.0 : 1.0;
        c.fixStart[f] = ToFixed(c.start[kFrom[f]], scale) + 0x8000;
        c.fixStep[f] = ToFixed(c.step[kFrom[f]], scale);
    }
    c.inRange = 0;
    if (FixInRange(c, kFixZ, 65536))
        c.inRange |= kZInRange;
    if (FixInRange(c, kFixR, 256) && FixInRange(c, kFixG, 256) && FixInRange(c, kFixB, 256) &&
        FixInRange(c, kFixA, 256))
        c.inRange |= kColoursInRange;
    if (FixInRange(c, kFixFog, 256))
        c.inRange |= kFogInRange;
}

#if !defined(D3D_SPAN_AVX2)
namespace
{

// One untextured pixel through the three stages, from its attribute values as FixFromFloats
// takes them: what RunSpan draws for a chunk of that one pixel with every step 0.
template <bool ZTest, bool Fog, D3dBlend B, bool ZWrite, D3dTarget F>
void PointStage(const D3dRasterState& rs, int x, int y, const float value[kAttrCount])
{
    const int64_t zv = (ToFixed(value[kZ], 65535.0) + 0x8000) >> 16;
    const uint16_t z = static_cast<uint16_t>(zv < 0 ? 0 : (zv > 65535 ? 65535 : zv));
    if constexpr (ZTest)
        if (z > reinterpret_cast<const uint16_t*>(DdRow(*rs.zbuffer, y))[x])
            return;
    auto channel = [value](int a) { return Clamp255((ToFixed(value[a], 1.0) + 0x8000) >> 16); };
    const uint32_t px = channel(kA) << 24 | channel(kR) << 16 | channel(kG) << 8 | channel(kB);
    int64_t fog = 0;
    if constexpr (Fog)
        fog = ToFixed(value[kFog], 1.0) + 0x8000;
    constexpr size_t bpp = F == D3dTarget::Palette8 ? 1 : 2;
    uint16_t* pz = nullptr;
    if constexpr (ZWrite)
        pz = reinterpret_cast<uint16_t*>(DdRow(*rs.zbuffer, y)) + x;
    OutputPixel<Fog, B, ZWrite, F>(rs, DdRow(*rs.target, y) + static_cast<size_t>(x) * bpp, pz, x,
                                   kStipple[y & 3], FogColour(rs), px, fog, z);
}

template <bool ZTest, bool Fog, D3dBlend B, bool ZWrite> PointFn PickPointFormat(D3dTarget f)
{
    switch (f)
    {
        case D3dTarget::Rgb555:
            return PointStage<ZTest, Fog, B, ZWrite, D3dTarget::Rgb555>;
        case D3dTarget::Palette8:
            return PointStage<ZTest, Fog, B, ZWrite, D3dTarget::Palette8>;
        default:
            return PointStage<ZTest, Fog, B, ZWrite, D3dTarget::Rgb565>;
    }
}

template <bool ZTest, bool Fog, D3dBlend B>
PointFn PickPointZ(const D3dRasterState& rs, bool zWrite)
{
    return zWrite ? PickPointFormat<ZTest, Fog, B, true>(rs.format)
                  : PickPointFormat<ZTest, Fog, B, false>(rs.format);
}

template <bool ZTest, bool Fog> PointFn PickPointBlend(const D3dRasterState& rs, bool zWrite)
{
    switch (rs.blend)
    {
        case D3dBlend::SrcAlpha:
            return PickPointZ<ZTest, Fog, D3dBlend::SrcAlpha>(rs, zWrite);
        case D3dBlend::Add:
            return PickPointZ<ZTest, Fog, D3dBlend::Add>(rs, zWrite);
        case D3dBlend::InvSrcColorAdd:
            return PickPointZ<ZTest, Fog, D3dBlend::InvSrcColorAdd>(rs, zWrite);
        case D3dBlend::AddInvSrcColor:
            return PickPointZ<ZTest, Fog, D3dBlend::AddInvSrcColor>(rs, zWrite);
        case D3dBlend::Stipple:
            return PickPointZ<ZTest, Fog, D3dBlend::Stipple>(rs, zWrite);
        default:
            return PickPointZ<ZTest, Fog, D3dBlend::None>(rs, zWrite);
    }
}

template <bool ZTest> PointFn PickPointFog(const D3dRasterState& rs, bool zWrite)
{
    return rs.fog ? PickPointBlend<ZTest, true>(rs, zWrite)
                  : PickPointBlend<ZTest, false>(rs, zWrite);
}

} // namespace

PointFn PickPoint(const D3dRasterState& rs)
{
    if (rs.texture != nullptr)
        return nullptr;
    const bool hasZ = rs.zbuffer != nullptr;
    return hasZ && rs.zTest ? PickPointFog<true>(rs, hasZ && rs.zWrite)
                            : PickPointFog<false>(rs, hasZ && rs.zWrite);
}
#endif

} // namespace D3D_SPAN_ISA

#if !defined(D3D_SPAN_AVX2)
namespace avx2
{
Pipeline PickPipeline(const D3dRasterState& rs, bool perspective);
}

namespace
{

// The stages' instruction set: the widest the processor has, unless DEZOR_RASTER_ISA names
// one (sse2 or avx2; one the processor lacks is reported and the other used).
bool UseAvx2()
{
    static const bool avx2 = []
    {
        const bool has = __builtin_cpu_supports("avx2") != 0;
        const char* asked = std::getenv("DEZOR_RASTER_ISA");
        if (asked == nullptr || *asked == '\0')
            return has;
        if (std::strcmp(asked, "sse2") == 0)
            return false;
        if (std::strcmp(asked, "avx2") == 0)
        {
            if (!has)
                std::fprintf(stderr, "dezor: DEZOR_RASTER_ISA=avx2, but the processor lacks "
                                     "AVX2; SSE2 is used\n");
            return has;
        }
        std::fprintf(stderr, "dezor: DEZOR_RASTER_ISA=%s is neither sse2 nor avx2; %s is used\n",
                     asked, has ? "avx2" : "sse2");
        return has;
    }();
    return avx2;
}

} // namespace

const char* RasterIsa()
{
    return UseAvx2() ? "avx2" : "sse2";
}

Pipeline PickPipeline(const D3dRasterState& rs, bool perspective)
{
    return UseAvx2() ? avx2::PickPipeline(rs, perspective) : sse2::PickPipeline(rs, perspective);
}

void FixFromFloats(Chunk& c)
{
    sse2::FixFromFloats(c);
}

PointFn PickPoint(const D3dRasterState& rs)
{
    return sse2::PickPoint(rs);
}

void RunSpan(const Pipeline& p, const D3dRasterState& rs, Chunk& c, int xEnd)
{
    Scratch s;
    for (;;)
    {
        c.n = std::min(kChunk, xEnd - c.x);
        if (p.depth(rs, c, s) != 0)
        {
            p.shade(rs, c, s);
            p.output(rs, c, s);
        }
        c.x += c.n;
        if (c.x >= xEnd)
            return;
        for (int a = kQ; a <= kV; ++a)
            c.start[a] += c.step[a] * static_cast<float>(c.n);
        for (int f = 0; f < kFixCount; ++f)
            c.fixStart[f] += c.fixStep[f] * c.n;
    }
}

#endif

} // namespace d3dspan
