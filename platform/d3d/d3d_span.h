// The span pipeline the triangle and line set-up hands its spans to. Each span is cut into
// chunks and passes three stages, each specialised by template on the states it depends on and
// chosen once per primitive:
//   depth   - the Z test, giving a mask of pixels still to draw;
//   shade   - vertex colour and texture (filter, perspective, texture blend, colour key);
//   output  - fog, frame-buffer blend or stipple, pixel format, Z write.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d_internal.h"

namespace d3dspan
{

enum Attr
{
    kZ,
    kQ, // rhw, or 1 for affine texturing
    kU, // u * rhw, or u
    kV,
    kR,
    kG,
    kB,
    kA,
    kFog,
    kAttrCount
};

// Fixed-point forms of the depth, colour and fog interpolants: 16 fraction bits, rounding bias
// included, so a pixel's value is (start + i * step) >> 16.
enum Fixed
{
    kFixZ,
    kFixR,
    kFixG,
    kFixB,
    kFixA,
    kFixFog,
    kFixCount
};

// Which fixed-point interpolants stay inside their range (0..65535 for Z, 0..255 for the others)
// at every pixel of a span: those need no clamping and fit unsigned 32-bit lanes.
enum InRange : uint8_t
{
    kZInRange = 1,
    kColoursInRange = 2,
    kFogInRange = 4,
};

// Interpolants of one chunk: value at its first pixel and step per pixel. Of the float ones
// only the texture's (kQ, kU, kV) are read; depth, colour and fog are read in fixed point.
struct Chunk
{
    int x, y, n;
    float start[kAttrCount];
    float step[kAttrCount];
    // Set for what the pipeline reads only (Pipeline::colour, Pipeline::fog); the others are
    // never read.
    int64_t fixStart[kFixCount];
    int64_t fixStep[kFixCount];
    uint8_t inRange; // InRange bits
};

constexpr int kChunk = 64; // pixels per span chunk

// What a chunk's stages hand on to one another.
struct Scratch
{
    uint8_t mask[kChunk + 8]; // the eight past a chunk's end are 0 (see DepthStage)
    uint16_t z[kChunk];
    uint32_t argb[kChunk];                  // shaded colour
    alignas(16) float u[kChunk], v[kChunk]; // texture coordinates
};

using DepthFn = int (*)(const D3dRasterState&, const Chunk&, Scratch&);
using StageFn = void (*)(const D3dRasterState&, const Chunk&, Scratch&);

// Short spans of one primitive, each past its depth stage with its interpolants complete,
// waiting to be shaded together: the pixels they draw are shaded in full groups however few
// each span has, then each span is output.
struct SpanBatch
{
    static constexpr int kSpans = 8;
    int count = 0;
    Chunk c[kSpans];
    Scratch s[kSpans];
};

using BatchFn = void (*)(const D3dRasterState&, SpanBatch&);

// The stages chosen for a primitive.
struct Pipeline
{
    DepthFn depth;
    StageFn shade, output;
    // The shade stage of a batch of spans, giving what shade gives each; null where the
    // stages gain nothing from it (the spans are then drawn one by one).
    BatchFn shadeBatch;
    bool colour, fog; // whether the stages read the vertex colour, the fog factor
};

Pipeline PickPipeline(const D3dRasterState& rs, bool perspective);

// Draws the pixels c.x .. xEnd - 1 of row c.y, from the values at c.x and their change per pixel
// (start and step, fixStart and fixStep, inRange); c is used up.
void RunSpan(const Pipeline& p, const D3dRasterState& rs, Chunk& c, int xEnd);

// Draws the n pixels (at most kChunk) from c.x of row c.y as RunSpan does, with only the depth's
// values (fixStart and fixStep of kFixZ, inRange) and the steps set on entry: complete(c) sets
// the starts of the others once any pixel passes the depth test, so that a hidden span costs
// no more than its test.
template <class Complete>
inline void RunShortSpan(const Pipeline& p, const D3dRasterState& rs, Chunk& c, int n,
                         const Complete& complete)
{
    Scratch s;
    c.n = n;
    if (p.depth(rs, c, s) == 0)
        return;
    complete(c);
    p.shade(rs, c, s);
    p.output(rs, c, s);
}

// Shades and outputs the spans of a batch, and empties it. The spans of one primitive never
// share a pixel, so drawing them together draws what drawing each in turn draws.
inline void FlushBatch(const Pipeline& p, const D3dRasterState& rs, SpanBatch& b)
{
    if (b.count == 0)
        return;
    p.shadeBatch(rs, b);
    for (int k = 0; k < b.count; ++k)
        p.output(rs, b.c[k], b.s[k]);
    b.count = 0;
}

// The instruction set the stages use: "avx2" or "sse2".
const char* RasterIsa();

// One pixel at (x, y) of an untextured primitive from its attribute values (as a chunk's
// start): what RunSpan draws for a chunk of that pixel alone whose steps are all 0, without the
// chunk's set-up.
using PointFn = void (*)(const D3dRasterState& rs, int x, int y, const float value[kAttrCount]);

// The point stage for a state, or null for a textured one (whose pixels take RunSpan).
PointFn PickPoint(const D3dRasterState& rs);

// Sets a chunk's fixed-point interpolants and inRange from its float ones (start and step of
// every attribute), for primitives not set up in fixed point.
void FixFromFloats(Chunk& c);

} // namespace d3dspan
