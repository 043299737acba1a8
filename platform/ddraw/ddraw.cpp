// The DirectDraw object, its surfaces and palettes, all in system memory.

#include "platform/ddraw/ddraw.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/d3d/d3d.h"
#include "platform/crt/crt.h"
#include "platform/ddraw/ddraw_internal.h"
#include "platform/time/time.h"

// Interface identifiers that the QueryInterface methods compare riid against; a request for either
// DirectDraw identifier returns the same object.
const IID IID_IDirectDraw = {0x44445A01, 0x0001, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 0, 1}};
const IID IID_IDirectDraw2 = {0x44445A01, 0x0002, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 0, 2}};
const IID IID_IDirectDrawSurface = {
    0x44445A02, 0x0001, 0x0001, {0x64, 0x65, 0x7A, 0x6F, 0x72, 0, 0, 3}};

namespace
{

// The modes that EnumDisplayModes reports and SetDisplayMode accepts until DdSetModesForTests
// replaces the list; each size comes in 8 and 16 bits.
constexpr DdMode kDefaultModes[] = {{320, 240, 8}, {320, 240, 16}, {512, 384, 8}, {512, 384, 16},
                                    {640, 480, 8}, {640, 480, 16}, {800, 600, 8}, {800, 600, 16}};
// What the display shows before the game sets a mode of its own.
constexpr DdMode kDesktopMode = {640, 480, 16};
// 32 << 20 is 33,554,432 bytes, the total used when neither DdSetVideoMemory nor the environment
// gives one.
constexpr DWORD kDefaultVideoMemory = 32u << 20;
// The largest width or height CreatePlain accepts. At 3 bytes per pixel a 16384-square surface has
// a 49,152-byte pitch and 805,306,368 bytes in all, which still fits a DWORD.
constexpr DWORD kMaxSurfaceSide = 16384;
// The green mask of 5:5:5; gdwGreenMask16 is compared with it to choose between the first two
// entries of kRgbLayouts.
constexpr DWORD kGreenMask555 = 0x03E0;

// Starts as a copy of kDefaultModes; IsListedMode and EnumDisplayModes read it.
std::vector<DdMode> gaModes(std::begin(kDefaultModes), std::end(kDefaultModes));
// 5:6:5 by default; DdSetModesForTests leaves it holding either this value or kGreenMask555 and
// nothing else.
DWORD gdwGreenMask16 = 0x07E0;
bool gboBgr16 = false; // 16-bit modes with blue in the high bits
// Non-zero overrides the total from the environment (see VideoMemoryTotal); 0 means no override.
DWORD gdwVideoMemoryHook = 0;
DWORD gdwTextureMemoryHook = 0; // non-zero: textures have a pool of this size of their own
// Sum of videoBytes over the live surfaces: CreatePlain adds to it and DestroySurface takes it
// off. Primary surfaces and surfaces without DDSCAPS_VIDEOMEMORY add 0.
DWORD gdwVideoMemoryUsed = 0;
// The display devices enumerated: the primary display and, for tests, others after it.
constexpr int kMaxDisplayDevices = 4;
// Atomic so that DdSetDisplayDevicesForTests and DirectDrawEnumerateA can run on different
// threads; always 1 to kMaxDisplayDevices.
std::atomic<int> gnDisplayDevices{1};
// Template for the secondary devices' GUIDs; DirectDrawEnumerateA writes the device's number into
// its last Data4 byte.
constexpr GUID kSecondaryDisplayGuid = {0x44495350, 0x4C41, 0x5900, {0, 0, 0, 0, 0, 0, 0, 0}};

// DirectDraw objects, surfaces and palettes alive, counted up at creation and down at destruction;
// DdLiveObjects reports it.
std::atomic<int> gnLive{0};
// Live DirectDraw objects; when the last one is released, DdPresentShutdown runs.
int gnDirectDraws = 0;
// Every live surface, in creation order. It is searched for a DC, for primaries to re-present on a
// palette change and for DdLoseAllSurfaces.
std::vector<DdSurfaceData*> gaSurfaces;
// The one primary surface; CreatePrimary refuses a second until DestroySurface clears this.
DdSurfaceData* gpPrimary = nullptr;

// The hook wins when set. Otherwise the environment variable is read as a number from 1 to
// 0xFFFFFFFF, falling back to the 32 MiB default.
DWORD VideoMemoryTotal()
{
    if (gdwVideoMemoryHook != 0)
        return gdwVideoMemoryHook;
    return static_cast<DWORD>(crt_env_number("DEZOR_VIDEO_MEMORY", 1, 0xFFFFFFFFu,
                                             kDefaultVideoMemory, "a number of bytes"));
}

// What is left of the total; never below zero, should the total shrink under what is in use.
DWORD VideoMemoryFree(DWORD total)
{
    // Total 1000 with 1200 in use gives 1000 - min(1200, 1000) = 0 rather than a wrapped DWORD.
    return total - std::min(gdwVideoMemoryUsed, total);
}

// Pixel formats.

struct RgbLayout
{
    DWORD bits;
    DWORD red;
    DWORD green;
    DWORD blue;
    DWORD alpha;
};

// The only RGB layouts CheckPixelFormat accepts. ModeFormat relies on the order: entry 0 is 5:5:5
// and entry 1 is 5:6:5.
constexpr RgbLayout kRgbLayouts[] = {
    {16, 0x7C00, 0x03E0, 0x001F, 0},       // 5:5:5
    {16, 0xF800, 0x07E0, 0x001F, 0},       // 5:6:5
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000},  // 4:4:4:4
    {16, 0x00E0, 0x001C, 0x0003, 0xFF00},  // 3:3:2 with 8-bit alpha
    {24, 0xFF0000, 0x00FF00, 0x0000FF, 0}, // 8:8:8
};

// DDPF_ALPHAPIXELS is set only for a layout with an alpha mask, so 5:5:5, 5:6:5 and 8:8:8 come out
// without it.
DDPIXELFORMAT MakeRgbFormat(const RgbLayout& l)
{
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB | (l.alpha != 0 ? DDPF_ALPHAPIXELS : 0);
    pf.dwRGBBitCount = l.bits;
    pf.dwRBitMask = l.red;
    pf.dwGBitMask = l.green;
    pf.dwBBitMask = l.blue;
    pf.dwRGBAlphaBitMask = l.alpha;
    return pf;
}

// An 8-bit palette index carries no colour masks, so they stay 0.
DDPIXELFORMAT Palettised8Format()
{
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    pf.dwRGBBitCount = 8;
    return pf;
}

DDPIXELFORMAT Z16Format()
{
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_ZBUFFER;
    pf.dwZBufferBitDepth = 16;
    return pf;
}

// Any bit count other than 8 gets the 16-bit layout chosen by the test hooks. With gboBgr16 the
// red and blue masks swap, e.g. 5:6:5 becomes red 0x001F and blue 0xF800.
DDPIXELFORMAT ModeFormat(DWORD bits)
{
    if (bits == 8)
        return Palettised8Format();
    RgbLayout layout = gdwGreenMask16 == kGreenMask555 ? kRgbLayouts[0] : kRgbLayouts[1];
    if (gboBgr16)
        std::swap(layout.red, layout.blue);
    return MakeRgbFormat(layout);
}

// Validates a caller's format and gives back the normalised one, so flags and fields outside the
// layout are dropped. 1-, 2- and 4-bit palettes are refused, and an RGB format must match one of
// kRgbLayouts mask for mask.
HRESULT CheckPixelFormat(const DDPIXELFORMAT& in, DDPIXELFORMAT& out)
{
    if (in.dwFlags & (DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4))
        return DDERR_INVALIDPIXELFORMAT;
    if (in.dwFlags & DDPF_PALETTEINDEXED8)
    {
        out = Palettised8Format();
        return DD_OK;
    }
    if (!(in.dwFlags & DDPF_RGB))
        return DDERR_INVALIDPIXELFORMAT;
    // The alpha mask counts only when DDPF_ALPHAPIXELS is set, so a stray mask on 5:6:5 still
    // matches the 5:6:5 layout.
    DWORD alpha = (in.dwFlags & DDPF_ALPHAPIXELS) ? in.dwRGBAlphaBitMask : 0;
    for (const RgbLayout& l : kRgbLayouts)
    {
        if (l.bits == in.dwRGBBitCount && l.red == in.dwRBitMask && l.green == in.dwGBitMask &&
            l.blue == in.dwBBitMask && l.alpha == alpha)
        {
            out = MakeRgbFormat(l);
            return DD_OK;
        }
    }
    return DDERR_INVALIDPIXELFORMAT;
}

// Z formats size by their depth and the others by their RGB bit count: 16-bit Z gives 2, 8-bit
// palettised gives 1, 8:8:8 gives 3.
DWORD BytesPerPixel(const DDPIXELFORMAT& pf)
{
    return (pf.dwFlags & DDPF_ZBUFFER ? pf.dwZBufferBitDepth : pf.dwRGBBitCount) / 8;
}

// Rows start on 4-byte boundaries, as the display memory's did.
DWORD RowPitch(DWORD width, DWORD bytesPerPixel)
{
    // Width 5 at 3 bytes is 15 bytes; (15 + 3) & ~3 = 16. Width 320 at 1 byte stays 320.
    return (width * bytesPerPixel + 3) & ~3u;
}

bool IsPalettised(const DdSurfaceData& s)
{
    return (s.format.dwFlags & DDPF_PALETTEINDEXED8) != 0;
}

// Rectangles and pixels.

RECT WholeRect(const DdSurfaceData& s)
{
    return RECT{0, 0, static_cast<LONG>(s.width), static_cast<LONG>(s.height)};
}

bool Inside(const RECT& r, const DdSurfaceData& s)
{
    // An empty or inverted rectangle fails as well as one reaching past the surface, so callers
    // never copy zero pixels.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(s.width) && r.bottom <= static_cast<LONG>(s.height);
}

// Copies the pixel's bytes into the start of a zeroed DWORD. On a little-endian machine these are
// its low-order bytes, which makes 24-bit pixels comparable with key values.
DWORD ReadPixel(const uint8_t* p, DWORD bytes)
{
    DWORD v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

struct KeyRange
{
    bool on = false;
    DWORD low = 0;
    DWORD high = 0;
};

// The key is taken only from the source surface and only when the blit asks for it. Low 5 with
// high 3 becomes the range 5..5.
KeyRange SourceKey(const DdSurfaceData& src, bool wanted)
{
    KeyRange key;
    if (!wanted || !src.hasColorKey)
        return key;
    key.on = true;
    key.low = src.colorKey.dwColorSpaceLowValue;
    // A high value below the low one is a key of one value.
    key.high = std::max(src.colorKey.dwColorSpaceHighValue, key.low);
    return key;
}

// One row of a copy: destination pixel x takes the source pixel at byte offset cols[x], unless
// the key covers it.
template <typename Pixel>
void CopyRow(uint8_t* drow, const uint8_t* srow, const std::vector<uint32_t>& cols, int64_t dw,
             KeyRange key)
{
    Pixel* out = reinterpret_cast<Pixel*>(drow);
    for (int64_t x = 0; x < dw; ++x)
    {
        Pixel v;
        std::memcpy(&v, srow + cols[x], sizeof v);
        // For 8-bit pixels a key whose low value exceeds 255 matches nothing.
        if (key.on && v >= key.low && v <= key.high)
            continue;
        std::memcpy(out + x, &v, sizeof v);
    }
}

// One row of a 16-bit copy of the same width with a key: the source pixels outside the key's
// range, eight at a time.
void CopyRowKeyed16(uint8_t* drow, const uint8_t* srow, int64_t width, KeyRange key)
{
    auto* out = reinterpret_cast<uint16_t*>(drow);
    auto* in = reinterpret_cast<const uint16_t*>(srow);
    int64_t x = 0;
#if defined(__SSE2__)
    // The vector path needs both key bounds in 16 bits; with a larger high value, every pixel goes
    // through the scalar loop below. The loop also takes the last 0 to 7 pixels of a row.
    if (key.high <= 0xFFFF)
    {
        // Unsigned compares by signed ones on values moved down by 0x8000.
        const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
        // XOR with 0x8000 maps 0..65535 in order onto -32768..32767, so the signed compares below
        // order pixels as unsigned ones.
        const __m128i low = _mm_set1_epi16(static_cast<int16_t>(key.low ^ 0x8000));
        const __m128i high = _mm_set1_epi16(static_cast<int16_t>(key.high ^ 0x8000));
        for (; x + 8 <= width; x += 8)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i b = _mm_xor_si128(v, bias);
            // A lane is all ones where its pixel lies inside [low, high], i.e. is keyed and must
            // keep the destination.
            const __m128i keyed =
                _mm_andnot_si128(_mm_or_si128(_mm_cmplt_epi16(b, low), _mm_cmpgt_epi16(b, high)),
                                 _mm_set1_epi16(-1));
            // movemask gives two bits per 16-bit lane: 0xFFFF means all eight pixels are keyed and
            // nothing is written, 0 means none are.
            const int bits = _mm_movemask_epi8(keyed);
            if (bits == 0xFFFF)
                continue;
            __m128i* at = reinterpret_cast<__m128i*>(out + x);
            if (bits == 0)
                _mm_storeu_si128(at, v);
            else
                _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keyed, _mm_loadu_si128(at)),
                                                  _mm_andnot_si128(keyed, v)));
        }
    }
#endif
    // No key.on test: CopyRect calls this only for rows of equal width that are not plain, which
    // implies a key.
    for (; x < width; ++x)
    {
        uint16_t v;
        std::memcpy(&v, in + x, sizeof v);
        if (v >= key.low && v <= key.high)
            continue;
        std::memcpy(out + x, &v, sizeof v);
    }
}

// Copies s onto d, stretching with nearest-pixel sampling (each destination pixel takes the
// source pixel under its centre). Rows of the same width without a key are copied whole.
void CopyRect(DdSurfaceData& dst, const RECT& d, const DdSurfaceData& src, const RECT& s,
              KeyRange key)
{
    // When a surface blits onto itself, rows are read from a snapshot, so overlapping rectangles
    // see the pixels as they were before the copy rather than ones already written.
    std::vector<uint8_t> copy;
    const uint8_t* base = src.pixels.data();
    if (&src == &dst)
    {
        copy = src.pixels;
        base = copy.data();
    }
    const DWORD bpp = dst.bytesPerPixel;
    const int64_t dw = d.right - d.left, dh = d.bottom - d.top;
    const int64_t sw = s.right - s.left, sh = s.bottom - s.top;
    // The source column of each destination column, as a byte offset in a row.
    static thread_local std::vector<uint32_t> cols;
    // Same width and no key: each row is one memcpy and no column table is needed. Height may
    // still differ, which the row mapping below handles.
    const bool plainRows = dw == sw && !key.on;
    if (!plainRows)
    {
        cols.resize(static_cast<size_t>(dw));
        for (int64_t x = 0; x < dw; ++x)
            cols[x] = static_cast<uint32_t>((s.left + ((2 * x + 1) * sw) / (2 * dw)) * bpp);
    }
    for (int64_t y = 0; y < dh; ++y)
    {
        // The same centre rule for rows. With sh = 2 and dh = 1, y = 0 gives 1 * 2 / 2 = 1, the
        // lower of the two rows.
        int64_t sy = s.top + ((2 * y + 1) * sh) / (2 * dh);
        const uint8_t* srow = base + sy * src.pitch;
        uint8_t* drow = DdRow(dst, static_cast<DWORD>(d.top + y)) + d.left * bpp;
        if (plainRows)
            std::memcpy(drow, srow + s.left * bpp, static_cast<size_t>(dw) * bpp);
        else if (bpp == 2 && dw == sw)
            CopyRowKeyed16(drow, srow + s.left * bpp, dw, key);
        else if (bpp == 1)
            CopyRow<uint8_t>(drow, srow, cols, dw, key);
        else if (bpp == 2)
            CopyRow<uint16_t>(drow, srow, cols, dw, key);
        else if (bpp == 4)
            CopyRow<uint32_t>(drow, srow, cols, dw, key);
        else
            for (int64_t x = 0; x < dw; ++x)
            {
                const uint8_t* sp = srow + cols[x];
                if (key.on)
                {
                    DWORD v = ReadPixel(sp, bpp);
                    if (v >= key.low && v <= key.high)
                        continue;
                }
                std::memcpy(drow + x * bpp, sp, bpp);
            }
    }
}

// A locked surface or one with its DC out is busy until Unlock or ReleaseDC; a lost one fails
// until Restore.
HRESULT CheckUsable(const DdSurfaceData& s)
{
    if (s.lost)
        return DDERR_SURFACELOST;
    if (s.access != DdAccess::Free)
        return DDERR_SURFACEBUSY;
    return DD_OK;
}

void FillDesc(const DdSurfaceData& s, DDSURFACEDESC& d)
{
    // Cleared first, so flags and fields not set below read as 0.
    d = DDSURFACEDESC{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    d.dwWidth = s.width;
    d.dwHeight = s.height;
    d.lPitch = s.pitch;
    d.ddpfPixelFormat = s.format;
    d.ddsCaps.dwCaps = s.caps;
    if (s.back != nullptr)
    {
        d.dwFlags |= DDSD_BACKBUFFERCOUNT;
        // A flipping chain always has exactly one back buffer (see CreatePrimary).
        d.dwBackBufferCount = 1;
    }
    if (s.format.dwFlags & DDPF_ZBUFFER)
    {
        d.dwFlags |= DDSD_ZBUFFERBITDEPTH;
        d.dwZBufferBitDepth = s.format.dwZBufferBitDepth;
    }
    if (s.hasColorKey)
    {
        d.dwFlags |= DDSD_CKSRCBLT;
        d.ddckCKSrcBlt = s.colorKey;
    }
}

// The description reported for a mode: the pitch follows the surface rule (RowPitch) and the
// refresh rate is always given as 60.
DDSURFACEDESC ModeDesc(const DdMode& m)
{
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    d.dwWidth = m.width;
    d.dwHeight = m.height;
    d.lPitch = static_cast<LONG>(RowPitch(m.width, m.bits / 8));
    d.dwRefreshRate = 60;
    d.ddpfPixelFormat = ModeFormat(m.bits);
    return d;
}

// Creation and destruction.

DdSurfaceData* NewSurface(DdObject& owner, DWORD caps, DWORD width, DWORD height,
                          const DDPIXELFORMAT& format)
{
    // The surface holds a reference on its DirectDraw object from here until DestroySurface, so
    // the object outlives every surface made from it.
    auto* s = new DdSurfaceData;
    s->iface.data = s;
    s->owner = &owner.iface;
    owner.iface.AddRef();
    s->caps = caps;
    s->width = width;
    s->height = height;
    s->format = format;
    s->bytesPerPixel = BytesPerPixel(format);
    s->pitch = static_cast<LONG>(RowPitch(width, s->bytesPerPixel));
    // New surfaces start all zero; the pitch's padding bytes are part of the buffer.
    s->pixels.assign(static_cast<size_t>(s->pitch) * height, 0);
    gaSurfaces.push_back(s);
    ++gnLive;
    return s;
}

void DestroySurface(DdSurfaceData* s)
{
    // Recorded drawing is finished before any pixels or attachments go away.
    D3dFinishDrawing(); // drawing recorded into it, or from a texture made of it
    if (s->palette != nullptr)
        s->palette->Release();
    if (s->zbuffer != nullptr)
        s->zbuffer->Release();
    if (s->back != nullptr)
    {
        // The back buffer may outlive its front if the game holds a reference to it, so the back's
        // pointer to this surface is cleared first.
        s->back->data->front = nullptr;
        s->back->Release();
    }
    if (gpPrimary == s)
        gpPrimary = nullptr;
    // Returns exactly what CreatePlain counted for this surface, 0 for system-memory and primary
    // surfaces.
    gdwVideoMemoryUsed -= s->videoBytes;
    gaSurfaces.erase(std::find(gaSurfaces.begin(), gaSurfaces.end(), s));
    // Read before the delete, since s is gone afterwards. The owner is released last because that
    // may destroy the DirectDraw object and shut presenting down.
    IDirectDraw2* owner = s->owner;
    delete s;
    --gnLive;
    owner->Release();
}

HRESULT CreatePrimary(DdObject& dd, const DDSURFACEDESC& d, IDirectDrawSurface** out)
{
    if (gpPrimary != nullptr)
        return DDERR_PRIMARYSURFACEALREADYEXISTS;
    DWORD caps = d.ddsCaps.dwCaps;
    bool chain = (caps & DDSCAPS_FLIP) != 0;
    // A flipping primary must ask for DDSCAPS_COMPLEX and exactly one back buffer; any other count
    // fails.
    if (chain && (!(caps & DDSCAPS_COMPLEX) || !(d.dwFlags & DDSD_BACKBUFFERCOUNT) ||
                  d.dwBackBufferCount != 1))
        return DDERR_INVALIDPARAMS;

    // The primary and its back buffer take the current mode's size and format, so a mode set later
    // does not change them.
    DDPIXELFORMAT format = ModeFormat(dd.mode.bits);
    DdSurfaceData* primary = NewSurface(dd, caps | (chain ? DDSCAPS_FRONTBUFFER : 0), dd.mode.width,
                                        dd.mode.height, format);
    if (chain)
    {
        // The back buffer drops DDSCAPS_PRIMARYSURFACE, so the palette-change loop in SetEntries
        // and PresentIfSinglePrimary never treat it as the primary.
        DWORD backCaps = (caps & ~DDSCAPS_PRIMARYSURFACE) | DDSCAPS_BACKBUFFER;
        DdSurfaceData* back = NewSurface(dd, backCaps, dd.mode.width, dd.mode.height, format);
        // The primary keeps the back buffer's creation reference, released in DestroySurface;
        // back->front is a plain pointer.
        primary->back = &back->iface;
        back->front = primary;
    }
    gpPrimary = primary;
    *out = &primary->iface;
    return DD_OK;
}

HRESULT SurfaceFormat(const DdObject& dd, const DDSURFACEDESC& d, DDPIXELFORMAT& format)
{
    // A Z buffer takes its depth from DDSD_ZBUFFERBITDEPTH first, else from a Z pixel format; only
    // 16 bits is accepted.
    if (d.ddsCaps.dwCaps & DDSCAPS_ZBUFFER)
    {
        DWORD depth = 0;
        if (d.dwFlags & DDSD_ZBUFFERBITDEPTH)
            depth = d.dwZBufferBitDepth;
        else if ((d.dwFlags & DDSD_PIXELFORMAT) && (d.ddpfPixelFormat.dwFlags & DDPF_ZBUFFER))
            depth = d.ddpfPixelFormat.dwZBufferBitDepth;
        else
            return DDERR_INVALIDPARAMS;
        if (depth != 16)
            return DDERR_INVALIDPIXELFORMAT;
        format = Z16Format();
        return DD_OK;
    }
    // Without a pixel format, a plain surface takes the display mode's format as it stands now.
    if (d.dwFlags & DDSD_PIXELFORMAT)
        return CheckPixelFormat(d.ddpfPixelFormat, format);
    format = ModeFormat(dd.mode.bits);
    return DD_OK;
}

HRESULT CreatePlain(DdObject& dd, const DDSURFACEDESC& d, IDirectDrawSurface** out)
{
    // Width and height must both be given and be 1 to 16384.
    if ((d.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || d.dwWidth == 0 ||
        d.dwHeight == 0 || d.dwWidth > kMaxSurfaceSide || d.dwHeight > kMaxSurfaceSide)
        return DDERR_INVALIDPARAMS;
    DDPIXELFORMAT format{};
    if (HRESULT hr = SurfaceFormat(dd, d, format); hr != DD_OK)
        return hr;

    DWORD caps = d.ddsCaps.dwCaps;
    DWORD videoBytes = 0;
    if (caps & DDSCAPS_VIDEOMEMORY)
    {
        // Computed in 64 bits, so used + bytes cannot wrap before it is compared with the total.
        uint64_t bytes =
            static_cast<uint64_t>(RowPitch(d.dwWidth, BytesPerPixel(format))) * d.dwHeight;
        if (gdwVideoMemoryUsed + bytes > VideoMemoryTotal())
            return DDERR_OUTOFVIDEOMEMORY;
        videoBytes = static_cast<DWORD>(bytes);
    }
    else
    {
        // Anything not in video memory is marked as system memory and counts against no pool.
        caps |= DDSCAPS_SYSTEMMEMORY;
    }

    DdSurfaceData* s = NewSurface(dd, caps, d.dwWidth, d.dwHeight, format);
    s->videoBytes = videoBytes;
    gdwVideoMemoryUsed += videoBytes;
    // The source colour key of the description is kept as the surface's key, as SetColorKey would
    // set it.
    if (d.dwFlags & DDSD_CKSRCBLT)
    {
        s->hasColorKey = true;
        s->colorKey = d.ddckCKSrcBlt;
    }
    *out = &s->iface;
    return DD_OK;
}

DDSCAPS SupportedCaps()
{
    // The caps reported as supported, identical for the driver and emulation structures.
    return DDSCAPS{DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_FRONTBUFFER |
                   DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PALETTE | DDSCAPS_PRIMARYSURFACE |
                   DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY |
                   DDSCAPS_ZBUFFER};
}

void FillCaps(DDCAPS& caps)
{
    caps = DDCAPS{};
    caps.dwSize = sizeof caps;
    // 8-bit palettes of 256 entries are the only palette caps reported.
    caps.dwPalCaps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
    caps.dwVidMemTotal = VideoMemoryTotal();
    caps.dwVidMemFree = VideoMemoryFree(caps.dwVidMemTotal);
    caps.ddsCaps = SupportedCaps();
}

bool IsListedMode(DWORD width, DWORD height, DWORD bits)
{
    return std::any_of(gaModes.begin(), gaModes.end(),
                       [&](const DdMode& m)
                       { return m.width == width && m.height == height && m.bits == bits; });
}

} // namespace

// Shared with gdi.cpp and present.cpp.

DdSurfaceData* DdSurfaceFromDc(HDC hdc)
{
    // A DC handle is the address of a surface's dc member, and it matches only while that DC is
    // out.
    for (DdSurfaceData* s : gaSurfaces)
        if (s->access == DdAccess::DcOut && reinterpret_cast<HDC>(&s->dc) == hdc)
            return s;
    return nullptr;
}

// A back buffer without a palette of its own uses its front buffer's. Null means neither has one,
// and callers fall back to the system palette.
const DdPaletteData* DdSurfacePalette(const DdSurfaceData& s)
{
    if (s.palette != nullptr)
        return s.palette->data;
    if (s.front != nullptr && s.front->palette != nullptr)
        return s.front->palette->data;
    return nullptr;
}

DWORD DdPixelFromRgb(const DdSurfaceData& s, BYTE r, BYTE g, BYTE b)
{
    // A palettised surface gets the entry nearest in squared RGB distance. Ties keep the lowest
    // index, and the start value 1 << 30 exceeds the largest distance, 3 * 255 * 255 = 195,075.
    if (IsPalettised(s))
    {
        const DdPaletteData* pal = DdSurfacePalette(s);
        const std::array<PALETTEENTRY, 256>& entries =
            pal != nullptr ? pal->entries : GdiSystemPalette();
        DWORD best = 0;
        int bestDistance = 1 << 30;
        for (DWORD i = 0; i < 256; ++i)
        {
            int dr = entries[i].peRed - r, dg = entries[i].peGreen - g, db = entries[i].peBlue - b;
            int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance)
            {
                best = i;
                bestDistance = distance;
            }
        }
        return best;
    }
    auto channel = [](BYTE c, DWORD mask) -> DWORD
    {
        int bits = std::popcount(mask);
        if (bits == 0)
            return 0;
        // Keeps the top bits of the 8-bit value and moves them to the mask's lowest bit. For green
        // 0x07E0 (6 bits at bit 5), 0xFF becomes 63 << 5 = 0x07E0.
        return (static_cast<DWORD>(c) >> (8 - bits)) << std::countr_zero(mask);
    };
    // The whole alpha mask is ORed in, so an alpha format always gets an opaque pixel.
    return channel(r, s.format.dwRBitMask) | channel(g, s.format.dwGBitMask) |
           channel(b, s.format.dwBBitMask) | s.format.dwRGBAlphaBitMask;
}

void DdFillRect(DdSurfaceData& s, const RECT& r, DWORD value)
{
    // The rectangle must already lie inside the surface (see DdFillClipped); an empty one does
    // nothing.
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    // The first row pixel by pixel, the others copied from it.
    const DWORD bpp = s.bytesPerPixel;
    uint8_t* first = DdRow(s, r.top) + r.left * bpp;
    uint8_t* p = first;
    // Each pixel takes the first bytesPerPixel bytes of value, its low-order ones on a
    // little-endian machine.
    for (LONG x = r.left; x < r.right; ++x, p += bpp)
        std::memcpy(p, &value, bpp);
    const size_t rowBytes = static_cast<size_t>(r.right - r.left) * bpp;
    for (LONG y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(DdRow(s, y) + r.left * bpp, first, rowBytes);
}

// The result may be empty or inverted when r misses the surface; callers test it before drawing.
RECT DdClip(const DdSurfaceData& s, RECT r)
{
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, static_cast<LONG>(s.width));
    r.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(s.height));
    return r;
}

void DdFillClipped(DdSurfaceData& s, RECT r, DWORD value)
{
    r = DdClip(s, r);
    if (r.left < r.right && r.top < r.bottom)
    {
        DdFillRect(s, r, value);
        DdTouch(s);
    }
}

// The display device.

HRESULT DirectDrawEnumerateA(LPDDENUMCALLBACKA lpCallback, LPVOID lpContext)
{
    if (lpCallback == nullptr)
        return DDERR_INVALIDPARAMS;
    char description[] = "Display";
    char name[] = "display";
    // The primary display is reported with a null GUID; a false return from the callback stops the
    // enumeration.
    if (!lpCallback(nullptr, description, name, lpContext))
        return DD_OK;
    const int nDevices = gnDisplayDevices.load();
    for (int i = 1; i < nDevices; ++i)
    {
        GUID guid = kSecondaryDisplayGuid;
        // Secondary device i gets the template GUID with i in its last byte.
        guid.Data4[7] = static_cast<uint8_t>(i);
        char secondDescription[] = "Secondary display 0";
        char secondName[] = "display0";
        // sizeof counts the terminating zero, so size - 2 is the last visible character, the
        // digit. With at most four devices, i is 1 to 3 and one digit suffices.
        secondDescription[sizeof secondDescription - 2] = static_cast<char>('0' + i);
        secondName[sizeof secondName - 2] = static_cast<char>('0' + i);
        if (!lpCallback(&guid, secondDescription, secondName, lpContext))
            break;
    }
    return DD_OK;
}

void DdSetDisplayDevicesForTests(int nDevices)
{
    // Values outside 1..4 are clamped, e.g. 0 becomes 1 and 9 becomes 4.
    gnDisplayDevices = std::clamp(nDevices, 1, kMaxDisplayDevices);
}

HRESULT DirectDrawCreate(GUID*, LPDIRECTDRAW* lplpDD, void*)
{
    if (lplpDD == nullptr)
        return DDERR_INVALIDPARAMS;
    auto* dd = new DdObject;
    dd->iface.data = dd;
    // Every object starts in the desktop mode until SetDisplayMode changes it.
    dd->mode = kDesktopMode;
    ++gnLive;
    ++gnDirectDraws;
    *lplpDD = &dd->iface;
    return DD_OK;
}

ULONG IDirectDraw2::AddRef()
{
    return ++data->refs;
}

ULONG IDirectDraw2::Release()
{
    ULONG refs = --data->refs;
    if (refs == 0)
    {
        delete data;
        --gnLive;
        // Surfaces hold references on their object (NewSurface), so this runs only after every
        // surface of the last DirectDraw object is gone.
        if (--gnDirectDraws == 0)
            DdPresentShutdown();
    }
    return refs;
}

HRESULT IDirectDraw2::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return DDERR_INVALIDPARAMS;
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_IDirectDraw) || IsEqualGUID(riid, IID_IDirectDraw2))
    {
        AddRef();
        *ppv = this;
        return DD_OK;
    }
    // The Direct3D object is made for this DirectDraw object; on failure *ppv stays null.
    if (IsEqualGUID(riid, IID_IDirect3D) || IsEqualGUID(riid, IID_IDirect3D2))
        return D3dCreateForDirectDraw(this, reinterpret_cast<IDirect3D2**>(ppv));
    return E_NOINTERFACE;
}

HRESULT IDirectDraw2::SetCooperativeLevel(HWND hWnd, DWORD dwFlags)
{
    // Only exclusive mode needs a window; the window and flags are kept as given for presenting
    // and SetDisplayMode.
    if ((dwFlags & DDSCL_EXCLUSIVE) && hWnd == nullptr)
        return DDERR_INVALIDPARAMS;
    data->hWnd = hWnd;
    data->cooperativeFlags = dwFlags;
    return DD_OK;
}

HRESULT IDirectDraw2::SetDisplayMode(DWORD dwWidth, DWORD dwHeight, DWORD dwBPP, DWORD, DWORD)
{
    const DWORD exclusive = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;
    // Both EXCLUSIVE and FULLSCREEN are needed; either alone fails. The refresh rate and flags are
    // ignored.
    if ((data->cooperativeFlags & exclusive) != exclusive)
        return DDERR_NOEXCLUSIVEMODE;
    if (!IsListedMode(dwWidth, dwHeight, dwBPP))
        return DDERR_INVALIDMODE;
    // The window already covers the screen and presenting scales, so only the surfaces made
    // from now on see the mode.
    data->mode = DdMode{dwWidth, dwHeight, dwBPP};
    return DD_OK;
}

HRESULT IDirectDraw2::RestoreDisplayMode()
{
    // Only the mode is restored; existing surfaces keep their size and format.
    data->mode = kDesktopMode;
    return DD_OK;
}

HRESULT IDirectDraw2::GetDisplayMode(DDSURFACEDESC* lpDDSurfaceDesc)
{
    if (lpDDSurfaceDesc == nullptr)
        return DDERR_INVALIDPARAMS;
    *lpDDSurfaceDesc = ModeDesc(data->mode);
    return DD_OK;
}

HRESULT IDirectDraw2::EnumDisplayModes(DWORD, DDSURFACEDESC*, LPVOID lpContext,
                                       LPDDENUMMODESCALLBACK lpEnumModesCallback)
{
    if (lpEnumModesCallback == nullptr)
        return DDERR_INVALIDPARAMS;
    // A copy, so a callback that changes the list cannot pull it from under the loop.
    std::vector<DdMode> modes = gaModes;
    // The flags and the description filter are ignored, so every listed mode is offered until the
    // callback returns DDENUMRET_CANCEL.
    for (const DdMode& m : modes)
    {
        DDSURFACEDESC d = ModeDesc(m);
        if (lpEnumModesCallback(&d, lpContext) == DDENUMRET_CANCEL)
            break;
    }
    return DD_OK;
}

HRESULT IDirectDraw2::GetCaps(DDCAPS* lpDDDriverCaps, DDCAPS* lpDDHELCaps)
{
    if (lpDDDriverCaps == nullptr && lpDDHELCaps == nullptr)
        return DDERR_INVALIDPARAMS;
    if (lpDDDriverCaps != nullptr)
        FillCaps(*lpDDDriverCaps);
    if (lpDDHELCaps != nullptr)
        FillCaps(*lpDDHELCaps);
    return DD_OK;
}

HRESULT IDirectDraw2::GetAvailableVidMem(DDSCAPS* lpDDSCaps, DWORD* lpdwTotal, DWORD* lpdwFree)
{
    if (lpDDSCaps == nullptr)
        return DDERR_INVALIDPARAMS;
    // Texture queries are answered from the texture pool only when its hook is set; otherwise
    // textures share the general total.
    if ((lpDDSCaps->dwCaps & DDSCAPS_TEXTURE) && gdwTextureMemoryHook != 0)
    {
        // The textures' own pool: nothing of the stand-in's is counted against it.
        if (lpdwTotal != nullptr)
            *lpdwTotal = gdwTextureMemoryHook;
        if (lpdwFree != nullptr)
            *lpdwFree = gdwTextureMemoryHook;
        return DD_OK;
    }
    DWORD total = VideoMemoryTotal();
    if (lpdwTotal != nullptr)
        *lpdwTotal = total;
    if (lpdwFree != nullptr)
        *lpdwFree = VideoMemoryFree(total);
    return DD_OK;
}

HRESULT IDirectDraw2::CreateSurface(DDSURFACEDESC* lpDDSurfaceDesc,
                                    IDirectDrawSurface** lplpDDSurface, void*)
{
    if (lplpDDSurface == nullptr)
        return DDERR_INVALIDPARAMS;
    *lplpDDSurface = nullptr;
    if (lpDDSurfaceDesc == nullptr || !(lpDDSurfaceDesc->dwFlags & DDSD_CAPS))
        return DDERR_INVALIDPARAMS;
    if (lpDDSurfaceDesc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)
        return CreatePrimary(*data, *lpDDSurfaceDesc, lplpDDSurface);
    return CreatePlain(*data, *lpDDSurfaceDesc, lplpDDSurface);
}

HRESULT IDirectDraw2::CreatePalette(DWORD dwFlags, PALETTEENTRY* lpColorTable,
                                    IDirectDrawPalette** lplpDDPalette, void*)
{
    // The colour table must hold 256 entries, all of which are copied; the palette takes no
    // reference on the DirectDraw object.
    if (lplpDDPalette == nullptr || lpColorTable == nullptr || !(dwFlags & DDPCAPS_8BIT))
        return DDERR_INVALIDPARAMS;
    auto* p = new DdPaletteData;
    p->iface.data = p;
    std::copy(lpColorTable, lpColorTable + 256, p->entries.begin());
    ++gnLive;
    *lplpDDPalette = &p->iface;
    return DD_OK;
}

HRESULT IDirectDraw2::WaitForVerticalBlank(DWORD dwFlags, HANDLE)
{
    if (!(dwFlags & DDWAITVB_BLOCKBEGIN))
        return DDERR_INVALIDPARAMS;
    // The next 1/60 s boundary of the monotonic clock.
    unsigned __int128 now = TimeNowNs();
    // Counts whole 1/60 s ticks, adds one and converts back with the division rounded up. At now =
    // 10,000,000 ns: tick 0, so the next blank is (1e9 + 59) / 60 = 16,666,667 ns and the sleep is
    // 6,666,667 ns before TimeToRealNs.
    unsigned __int128 blank = (now * 60 / 1000000000u + 1) * 1000000000u;
    uint64_t next = static_cast<uint64_t>((blank + 59) / 60);
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(TimeToRealNs(next - static_cast<uint64_t>(now))));
    return DD_OK;
}

HRESULT IDirectDraw2::FlipToGDISurface()
{
    // Nothing to switch: surfaces already live in system memory.
    return DD_OK;
}

// Palettes.

ULONG IDirectDrawPalette::AddRef()
{
    return ++data->refs;
}

ULONG IDirectDrawPalette::Release()
{
    ULONG refs = --data->refs;
    if (refs == 0)
    {
        delete data;
        --gnLive;
    }
    return refs;
}

HRESULT IDirectDrawPalette::GetEntries(DWORD, DWORD dwBase, DWORD dwNumEntries,
                                       PALETTEENTRY* lpEntries)
{
    // dwBase is checked first, so 256 - dwBase cannot wrap; base 250 allows at most 6 entries, and
    // 7 is refused.
    if (lpEntries == nullptr || dwBase > 256 || dwNumEntries > 256 - dwBase)
        return DDERR_INVALIDPARAMS;
    std::copy_n(data->entries.begin() + dwBase, dwNumEntries, lpEntries);
    return DD_OK;
}

HRESULT IDirectDrawPalette::SetEntries(DWORD, DWORD dwStartingEntry, DWORD dwCount,
                                       const PALETTEENTRY* lpEntries)
{
    if (lpEntries == nullptr || dwStartingEntry > 256 || dwCount > 256 - dwStartingEntry)
        return DDERR_INVALIDPARAMS;
    // Drawing recorded so far is finished before any entry changes.
    D3dFinishDrawing();
    std::copy_n(lpEntries, dwCount, data->entries.begin() + dwStartingEntry);
    // A fresh stamp, different from every earlier one, marks that the entries changed.
    data->stamp = DdNewStamp();
    // The display's colours change at once, as a hardware palette's do: a primary surface
    // seen through this palette is shown again (palette fades rely on it).
    for (DdSurfaceData* surface : gaSurfaces)
        if ((surface->caps & DDSCAPS_PRIMARYSURFACE) && surface->palette != nullptr &&
            surface->palette->data == data && surface->owner != nullptr)
            DdPresent(*surface, surface->owner->data->hWnd);
    return DD_OK;
}

// Surfaces.

ULONG IDirectDrawSurface::AddRef()
{
    return ++data->refs;
}

ULONG IDirectDrawSurface::Release()
{
    ULONG refs = --data->refs;
    if (refs == 0)
        DestroySurface(data);
    return refs;
}

HRESULT IDirectDrawSurface::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return DDERR_INVALIDPARAMS;
    *ppv = nullptr;
    // A texture surface is also seen as a Direct3D texture.
    if ((IsEqualGUID(riid, IID_IDirect3DTexture) || IsEqualGUID(riid, IID_IDirect3DTexture2)) &&
        (data->caps & DDSCAPS_TEXTURE))
        return D3dCreateTexture(this, reinterpret_cast<IDirect3DTexture2**>(ppv));
    // Any other identifier, including later surface interfaces, is refused.
    if (!IsEqualGUID(riid, IID_IDirectDrawSurface))
        return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return DD_OK;
}

HRESULT IDirectDrawSurface::Lock(RECT* lpDestRect, DDSURFACEDESC* lpDDSurfaceDesc, DWORD, HANDLE)
{
    if (lpDDSurfaceDesc == nullptr)
        return DDERR_INVALIDPARAMS;
    if (HRESULT hr = CheckUsable(*data); hr != DD_OK)
        return hr;
    // Without a rectangle the whole surface is locked; a given one must lie inside the surface and
    // be non-empty.
    RECT r = lpDestRect != nullptr ? *lpDestRect : WholeRect(*data);
    if (!Inside(r, *data))
        return DDERR_INVALIDRECT;
    D3dFinishDrawing();
    FillDesc(*data, *lpDDSurfaceDesc);
    lpDDSurfaceDesc->dwFlags |= DDSD_LPSURFACE;
    // Points at the rectangle's first pixel, while lPitch stays the whole surface's row pitch.
    lpDDSurfaceDesc->lpSurface = DdRow(*data, r.top) + r.left * data->bytesPerPixel;
    // Until Unlock, CheckUsable reports the surface busy, so Lock, Blt, BltFast, Flip and GetDC on
    // it fail.
    data->access = DdAccess::Locked;
    DdTouch(*data);
    return DD_OK;
}

HRESULT IDirectDrawSurface::Unlock(void*)
{
    // The pointer argument is ignored; the one lock of the surface ends.
    if (data->access != DdAccess::Locked)
        return DDERR_NOTLOCKED;
    data->access = DdAccess::Free;
    DdTouch(*data);
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC* lpDDSurfaceDesc)
{
    if (lpDDSurfaceDesc == nullptr)
        return DDERR_INVALIDPARAMS;
    FillDesc(*data, *lpDDSurfaceDesc);
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetCaps(DDSCAPS* lpDDSCaps)
{
    if (lpDDSCaps == nullptr)
        return DDERR_INVALIDPARAMS;
    lpDDSCaps->dwCaps = data->caps;
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetPixelFormat(DDPIXELFORMAT* lpDDPixelFormat)
{
    if (lpDDPixelFormat == nullptr)
        return DDERR_INVALIDPARAMS;
    *lpDDPixelFormat = data->format;
    return DD_OK;
}

HRESULT IDirectDrawSurface::SetColorKey(DWORD dwFlags, DDCOLORKEY* lpDDColorKey)
{
    if (!(dwFlags & DDCKEY_SRCBLT))
        return DDERR_UNSUPPORTED;
    // A null key removes the surface's key; only the source-blit key is kept.
    data->hasColorKey = lpDDColorKey != nullptr;
    data->colorKey = lpDDColorKey != nullptr ? *lpDDColorKey : DDCOLORKEY{};
    DdTouch(*data);
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetColorKey(DWORD dwFlags, DDCOLORKEY* lpDDColorKey)
{
    if (lpDDColorKey == nullptr || !(dwFlags & DDCKEY_SRCBLT))
        return DDERR_INVALIDPARAMS;
    if (!data->hasColorKey)
        return DDERR_NOCOLORKEY;
    *lpDDColorKey = data->colorKey;
    return DD_OK;
}

namespace
{

HRESULT Blit(DdSurfaceData& dst, const RECT& d, IDirectDrawSurface* source, RECT* lpSrcRect,
             bool useKey)
{
    // Checks the source; the caller has already checked the destination.
    DdSurfaceData* src = DdData(source);
    if (src == nullptr)
        return DDERR_INVALIDPARAMS;
    if (HRESULT hr = CheckUsable(*src); hr != DD_OK)
        return hr;
    RECT s = lpSrcRect != nullptr ? *lpSrcRect : WholeRect(*src);
    // Neither rectangle is clipped: one that reaches outside its surface fails the whole blit.
    if (!Inside(d, dst) || !Inside(s, *src))
        return DDERR_INVALIDRECT;
    // Only the pixel size must agree, so the bytes are copied as they are; 5:5:5 onto 5:6:5 is not
    // converted.
    if (src->bytesPerPixel != dst.bytesPerPixel)
        return DDERR_INVALIDPIXELFORMAT;
    CopyRect(dst, d, *src, s, SourceKey(*src, useKey));
    DdTouch(dst);
    return DD_OK;
}

// A single primary surface shows what is drawn on it, as a windowed game's does.
void PresentIfSinglePrimary(const DdSurfaceData& s)
{
    // A primary with a back buffer is shown by Flip instead.
    if ((s.caps & DDSCAPS_PRIMARYSURFACE) && s.back == nullptr)
        DdPresent(s, s.owner->data->hWnd);
}

} // namespace

HRESULT IDirectDrawSurface::Blt(RECT* lpDestRect, IDirectDrawSurface* lpDDSrcSurface,
                                RECT* lpSrcRect, DWORD dwFlags, DDBLTFX* lpDDBltFx)
{
    DdSurfaceData& dst = *data;
    if (HRESULT hr = CheckUsable(dst); hr != DD_OK)
        return hr;
    // Drawing recorded so far finishes before the destination is written.
    D3dFinishDrawing();
    RECT d = lpDestRect != nullptr ? *lpDestRect : WholeRect(dst);
    if (dwFlags & DDBLT_COLORFILL)
    {
        if (lpDDBltFx == nullptr)
            return DDERR_INVALIDPARAMS;
        // A colour fill is not clipped either; the fill value is written as raw pixel bytes.
        if (!Inside(d, dst))
            return DDERR_INVALIDRECT;
        DdFillRect(dst, d, lpDDBltFx->dwFillColor);
        DdTouch(dst);
    }
    else if (HRESULT hr = Blit(dst, d, lpDDSrcSurface, lpSrcRect, (dwFlags & DDBLT_KEYSRC) != 0);
             hr != DD_OK)
    {
        return hr;
    }
    // Reached only on success, as each failure returns above.
    PresentIfSinglePrimary(dst);
    return DD_OK;
}

HRESULT IDirectDrawSurface::BltFast(DWORD dwX, DWORD dwY, IDirectDrawSurface* lpDDSrcSurface,
                                    RECT* lpSrcRect, DWORD dwTrans)
{
    DdSurfaceData& dst = *data;
    if (HRESULT hr = CheckUsable(dst); hr != DD_OK)
        return hr;
    D3dFinishDrawing();
    DdSurfaceData* src = DdData(lpDDSrcSurface);
    if (src == nullptr)
        return DDERR_INVALIDPARAMS;
    RECT s = lpSrcRect != nullptr ? *lpSrcRect : WholeRect(*src);
    // Both checked before the source's size is added to the point, which cannot overflow then.
    if (dwX > dst.width || dwY > dst.height || !Inside(s, *src))
        return DDERR_INVALIDRECT;
    // The destination has the source's size at (dwX, dwY). In a 640-wide surface, dwX = 600 with a
    // 64-wide source gives right = 664, which Blit refuses.
    RECT d{static_cast<LONG>(dwX), static_cast<LONG>(dwY),
           static_cast<LONG>(dwX) + s.right - s.left, static_cast<LONG>(dwY) + s.bottom - s.top};
    HRESULT hr = Blit(dst, d, lpDDSrcSurface, &s, (dwTrans & DDBLTFAST_SRCCOLORKEY) != 0);
    if (hr == DD_OK)
        PresentIfSinglePrimary(dst);
    return hr;
}

HRESULT IDirectDrawSurface::Flip(IDirectDrawSurface*, DWORD)
{
    // Only a primary made with a back buffer can flip.
    DdSurfaceData* back = DdData(data->back);
    if (back == nullptr)
        return DDERR_NOTFLIPPABLE;
    if (HRESULT hr = CheckUsable(*data); hr != DD_OK)
        return hr;
    if (HRESULT hr = CheckUsable(*back); hr != DD_OK)
        return hr;
    D3dFinishDrawing();
    // The buffers swap contents by exchanging their vectors, without copying. Both keep their
    // caps, sizes and pitches, which are equal because CreatePrimary makes them alike.
    std::swap(data->pixels, back->pixels);
    DdTouch(*data);
    DdTouch(*back);
    // The front buffer now holds what was drawn in the back buffer, and that is shown.
    DdPresent(*data, data->owner->data->hWnd);
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetAttachedSurface(DDSCAPS* lpDDSCaps,
                                               IDirectDrawSurface** lplpDDAttachedSurface)
{
    if (lpDDSCaps == nullptr || lplpDDAttachedSurface == nullptr)
        return DDERR_INVALIDPARAMS;
    *lplpDDAttachedSurface = nullptr;
    IDirectDrawSurface* found = nullptr;
    // A Z-buffer request takes precedence over a back-buffer one. The surface returned carries a
    // new reference for the caller.
    if (lpDDSCaps->dwCaps & DDSCAPS_ZBUFFER)
        found = data->zbuffer;
    else if (lpDDSCaps->dwCaps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP))
        found = data->back;
    if (found == nullptr)
        return DDERR_NOTFOUND;
    found->AddRef();
    *lplpDDAttachedSurface = found;
    return DD_OK;
}

HRESULT IDirectDrawSurface::AddAttachedSurface(IDirectDrawSurface* lpDDSAttachedSurface)
{
    DdSurfaceData* z = DdData(lpDDSAttachedSurface);
    // Only a Z buffer can be attached, at most one per surface, and not to another Z buffer.
    if (z == nullptr || data->zbuffer != nullptr)
        return DDERR_INVALIDPARAMS;
    if (!(z->caps & DDSCAPS_ZBUFFER) || (data->caps & DDSCAPS_ZBUFFER))
        return DDERR_INVALIDCAPS;
    // The rasteriser walks both with the same coordinates.
    if (z->width != data->width || z->height != data->height)
        return DDERR_INVALIDPARAMS;
    // The surface keeps this reference until DestroySurface releases it.
    z->iface.AddRef();
    data->zbuffer = &z->iface;
    return DD_OK;
}

HRESULT IDirectDrawSurface::IsLost()
{
    return data->lost ? DDERR_SURFACELOST : DD_OK;
}

HRESULT IDirectDrawSurface::Restore()
{
    // The pixels are kept: the game redraws a restored surface anyway.
    D3dFinishDrawing();
    data->lost = false;
    DdTouch(*data);
    // Restoring a front buffer also restores its back buffer.
    if (data->back != nullptr)
    {
        data->back->data->lost = false;
        DdTouch(*data->back->data);
    }
    return DD_OK;
}

HRESULT IDirectDrawSurface::SetPalette(IDirectDrawPalette* lpDDPalette)
{
    // Only 8-bit palettised surfaces take a palette; null detaches the current one from any
    // surface.
    if (lpDDPalette != nullptr && !IsPalettised(*data))
        return DDERR_INVALIDPIXELFORMAT;
    D3dFinishDrawing();
    // AddRef comes before Release, so setting the palette already attached cannot drop its count
    // to 0 in between.
    if (lpDDPalette != nullptr)
        lpDDPalette->AddRef();
    if (data->palette != nullptr)
        data->palette->Release();
    data->palette = lpDDPalette;
    DdTouch(*data);
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetPalette(IDirectDrawPalette** lplpDDPalette)
{
    if (lplpDDPalette == nullptr)
        return DDERR_INVALIDPARAMS;
    *lplpDDPalette = data->palette;
    if (data->palette == nullptr)
        return DDERR_NOPALETTEATTACHED;
    data->palette->AddRef();
    return DD_OK;
}

HRESULT IDirectDrawSurface::GetDC(HDC* lphDC)
{
    if (lphDC == nullptr)
        return DDERR_INVALIDPARAMS;
    *lphDC = nullptr;
    if (HRESULT hr = CheckUsable(*data); hr != DD_OK)
        return hr;
    // Only 8-bit palettised and 16-bit RGB surfaces can be drawn on through a DC.
    bool drawable = IsPalettised(*data) ||
                    ((data->format.dwFlags & DDPF_RGB) && data->format.dwRGBBitCount == 16);
    if (!drawable)
        return DDERR_CANTCREATEDC;
    D3dFinishDrawing();
    // Each GetDC starts with a fresh DC state.
    data->dc = GdiDcState{};
    data->access = DdAccess::DcOut;
    DdTouch(*data);
    *lphDC = reinterpret_cast<HDC>(&data->dc);
    return DD_OK;
}

HRESULT IDirectDrawSurface::ReleaseDC(HDC hDC)
{
    if (data->access != DdAccess::DcOut)
        return DDERR_NODC;
    // The DC must be the one this surface gave out.
    if (hDC != reinterpret_cast<HDC>(&data->dc))
        return DDERR_INVALIDPARAMS;
    data->access = DdAccess::Free;
    DdTouch(*data);
    return DD_OK;
}

// Test hooks and settings.

void DdSetModesForTests(const DdMode* pModes, int nModes, DWORD dwGreenMask16)
{
    // A null list or a count of 0 or less restores the defaults.
    if (pModes != nullptr && nModes > 0)
        gaModes.assign(pModes, pModes + nModes);
    else
        gaModes.assign(std::begin(kDefaultModes), std::end(kDefaultModes));
    // Any mask other than 0x03E0 selects 5:6:5, and every call switches BGR off again.
    gdwGreenMask16 = dwGreenMask16 == kGreenMask555 ? kGreenMask555 : 0x07E0;
    gboBgr16 = false;
}

void DdSetBgrModesForTests(BOOL boBgr)
{
    gboBgr16 = boBgr != FALSE;
}

void DdSetVideoMemory(DWORD dwBytes)
{
    // 0 hands the total back to the environment or the default.
    gdwVideoMemoryHook = dwBytes;
}

void DdSetTextureMemoryForTests(DWORD dwBytes)
{
    // 0 puts textures back in the general pool.
    gdwTextureMemoryHook = dwBytes;
}

void DdLoseAllSurfaces(void)
{
    D3dFinishDrawing();
    // Lock, Blt, BltFast, Flip and GetDC then fail with DDERR_SURFACELOST until Restore.
    for (DdSurfaceData* s : gaSurfaces)
        s->lost = true;
}

DdSurfaceData* DdPrimarySurface(void)
{
    D3dFinishDrawing(); // its pixels are about to be written from outside
    return gpPrimary;
}

uint64_t DdNewStamp()
{
    // Atomic, so stamps from different threads never repeat; the first one is 1.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

int DdLiveObjects(void)
{
    // Counts DirectDraw objects, surfaces and palettes together.
    return gnLive.load();
}
