// Presenting the front buffer: shown in the game window through an SDL renderer (scaled with
// its aspect kept) and, when DEZOR_CAPTURE names a directory, saved there as numbered PNG files
// (and under a shot's name when the input script asks for one).
// A frame whose pixels (and palette) are those last shown, in the same window at the same size,
// is not sent again unless the window was exposed or resized since.
// A 5:6:5 or 5:5:5 frame the size of the window's output goes to SDL as it is, shown 1:1. Any
// other frame (8 bits through its palette, other formats, or a frame SDL must scale) is
// converted once to 32 bits into a streaming texture, which SDL's renderer scales: scaling
// 16-bit pixels in software costs many times more. The capture is converted to 24-bit RGB.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ddraw/ddraw_internal.h"
#include "platform/png/png.h"
#include "platform/time/time.h"
#include "platform/win/input_script.h"

namespace
{

struct Screen
{
    SDL_Window* window = nullptr;
    Uint32 windowId = 0;
    SDL_Renderer* renderer = nullptr;
    bool ownRenderer = false;
    bool failed = false; // no renderer could be made for this window
    // The renderer draws into the window's own surface, which keeps the picture last shown.
    bool keepsPicture = false;
    SDL_Texture* texture = nullptr;
    Uint32 textureFormat = 0;
    int textureWidth = 0;
    int textureHeight = 0;
    // What was last handed to SDL, so that a still picture is not sent again.
    bool shown = false;
    std::vector<uint8_t> shownPixels;
    std::array<PALETTEENTRY, 256> shownPalette{};
    int shownOutWidth = 0;
    int shownOutHeight = 0;
    uint32_t shownExposures = 0;
};

Screen gScreen;
int gnFramesPresented = 0;
// The window's exposures counted when the last frame was presented.
std::atomic<uint32_t> guExposuresPresented{0};
DdPresentInfo gInfo;
std::vector<BYTE> gRgb; // kept between frames: a frame's conversion allocates nothing
std::string gCaptureDir;
int gnCaptured = 0;
bool gbCaptureFailed = false; // the directory could not be written; reported once

// Conversion to RGB.

// Spreads a channel of the given width over 8 bits by repeating its bits, so that zero stays
// zero and all ones becomes 255.
BYTE Expand(DWORD value, int bits)
{
    if (bits <= 0)
        return 0;
    DWORD out = 0;
    int filled = 0;
    while (filled < 8)
    {
        out = (out << bits) | value;
        filled += bits;
    }
    return static_cast<BYTE>(out >> (filled - 8));
}

struct ChannelTable
{
    DWORD mask = 0;
    int shift = 0;
    std::vector<BYTE> levels;
};

ChannelTable MakeChannel(DWORD mask)
{
    ChannelTable c;
    c.mask = mask;
    c.shift = mask != 0 ? std::countr_zero(mask) : 0;
    int bits = std::popcount(mask);
    c.levels.resize(static_cast<size_t>(1) << bits);
    for (DWORD v = 0; v < c.levels.size(); ++v)
        c.levels[v] = Expand(v, bits);
    return c;
}

BYTE Level(const ChannelTable& c, DWORD pixel)
{
    return c.levels[(pixel & c.mask) >> c.shift];
}

void PalettisedToRgb(const DdSurfaceData& s, BYTE* out)
{
    const DdPaletteData* pal = DdSurfacePalette(s);
    if (pal == nullptr)
    {
        std::memset(out, 0, static_cast<size_t>(s.width) * s.height * 3); // black
        return;
    }
    for (DWORD y = 0; y < s.height; ++y)
    {
        const uint8_t* row = DdRow(s, y);
        for (DWORD x = 0; x < s.width; ++x)
        {
            const PALETTEENTRY& e = pal->entries[row[x]];
            *out++ = e.peRed;
            *out++ = e.peGreen;
            *out++ = e.peBlue;
        }
    }
}

void RgbToRgb(const DdSurfaceData& s, BYTE* out)
{
    ChannelTable red = MakeChannel(s.format.dwRBitMask);
    ChannelTable green = MakeChannel(s.format.dwGBitMask);
    ChannelTable blue = MakeChannel(s.format.dwBBitMask);
    const DWORD bpp = s.bytesPerPixel;
    for (DWORD y = 0; y < s.height; ++y)
    {
        const uint8_t* p = DdRow(s, y);
        for (DWORD x = 0; x < s.width; ++x, p += bpp)
        {
            DWORD pixel = 0;
            std::memcpy(&pixel, p, bpp);
            *out++ = Level(red, pixel);
            *out++ = Level(green, pixel);
            *out++ = Level(blue, pixel);
        }
    }
}

// Fills rgb with the surface as 8-bit RGB triples.
void ToRgb(const DdSurfaceData& s, std::vector<BYTE>& rgb)
{
    ++gInfo.conversions;
    rgb.resize(static_cast<size_t>(s.width) * s.height * 3);
    if (s.format.dwFlags & DDPF_PALETTEINDEXED8)
        PalettisedToRgb(s, rgb.data());
    else
        RgbToRgb(s, rgb.data());
}

// The SDL format whose pixels are laid out as the surface's, so that SDL can take its rows as
// they are; 0 when the surface must be converted first.
Uint32 NativeFormat(const DdSurfaceData& s)
{
    const DDPIXELFORMAT& f = s.format;
    if (s.bytesPerPixel != 2 || !(f.dwFlags & DDPF_RGB) || (f.dwFlags & DDPF_PALETTEINDEXED8))
        return 0;
    if (f.dwRBitMask == 0xF800 && f.dwGBitMask == 0x07E0 && f.dwBBitMask == 0x001F)
        return SDL_PIXELFORMAT_RGB565;
    // A top alpha bit is ignored, as the conversion ignores it.
    if (f.dwRBitMask == 0x7C00 && f.dwGBitMask == 0x03E0 && f.dwBBitMask == 0x001F)
        return SDL_PIXELFORMAT_RGB555;
    return 0;
}

// Conversion to 32 bits (SDL's XRGB8888: 0xFFRRGGBB), with the same expansion of each channel
// as the conversion to RGB.

constexpr uint32_t kOpaque = 0xFF000000u;

// A 16-bit row of 5:6:5 (greenBits 6) or 5:5:5 pixels.
void Row16To32(const uint16_t* in, uint32_t* out, DWORD width, int greenBits)
{
    DWORD x = 0;
#if defined(__SSE2__)
    const __m128i five = _mm_set1_epi16(31), six = _mm_set1_epi16(63);
    const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    for (; x + 8 <= width; x += 8)
    {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i r, g;
        if (greenBits == 6)
        {
            r = _mm_srli_epi16(p, 11);
            g = _mm_and_si128(_mm_srli_epi16(p, 5), six);
            g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
        }
        else
        {
            r = _mm_and_si128(_mm_srli_epi16(p, 10), five);
            g = _mm_and_si128(_mm_srli_epi16(p, 5), five);
            g = _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
        }
        const __m128i b5 = _mm_and_si128(p, five);
        r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
        const __m128i b = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
        const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        const __m128i ra = _mm_or_si128(r, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(bg, ra));
    }
#endif
    for (; x < width; ++x)
    {
        const uint32_t p = in[x];
        const uint32_t r5 = greenBits == 6 ? p >> 11 : (p >> 10) & 31;
        const uint32_t g = greenBits == 6 ? (p >> 5) & 63 : (p >> 5) & 31;
        const uint32_t b5 = p & 31;
        const uint32_t r = (r5 << 3) | (r5 >> 2), b = (b5 << 3) | (b5 >> 2);
        const uint32_t g8 = greenBits == 6 ? (g << 2) | (g >> 4) : (g << 3) | (g >> 2);
        out[x] = kOpaque | r << 16 | g8 << 8 | b;
    }
}

// Writes rows firstRow to endRow - 1 of the surface as 32-bit pixels, rows outPitch bytes apart,
// row firstRow at out.
void To32(const DdSurfaceData& s, uint8_t* out, int outPitch, DWORD firstRow, DWORD endRow)
{
    endRow = std::min(endRow, s.height);
    out -= static_cast<ptrdiff_t>(firstRow) * outPitch;
    ++gInfo.conversions;
    const DDPIXELFORMAT& f = s.format;
    if (f.dwFlags & DDPF_PALETTEINDEXED8)
    {
        uint32_t colours[256] = {}; // black without a palette
        if (const DdPaletteData* pal = DdSurfacePalette(s))
            for (int i = 0; i < 256; ++i)
            {
                const PALETTEENTRY& e = pal->entries[i];
                colours[i] =
                    kOpaque | uint32_t{e.peRed} << 16 | uint32_t{e.peGreen} << 8 | e.peBlue;
            }
        for (DWORD y = firstRow; y < endRow; ++y)
        {
            const uint8_t* row = DdRow(s, y);
            uint32_t* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * outPitch);
            for (DWORD x = 0; x < s.width; ++x)
                dst[x] = colours[row[x]];
        }
        return;
    }
    const Uint32 native = NativeFormat(s);
    const int greenBits = native == SDL_PIXELFORMAT_RGB565   ? 6
                          : native == SDL_PIXELFORMAT_RGB555 ? 5
                                                             : 0;
    if (greenBits != 0)
    {
        for (DWORD y = firstRow; y < endRow; ++y)
            Row16To32(reinterpret_cast<const uint16_t*>(DdRow(s, y)),
                      reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * outPitch), s.width,
                      greenBits);
        return;
    }
    ChannelTable red = MakeChannel(f.dwRBitMask);
    ChannelTable green = MakeChannel(f.dwGBitMask);
    ChannelTable blue = MakeChannel(f.dwBBitMask);
    const DWORD bpp = s.bytesPerPixel;
    for (DWORD y = firstRow; y < endRow; ++y)
    {
        const uint8_t* p = DdRow(s, y);
        uint32_t* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * outPitch);
        for (DWORD x = 0; x < s.width; ++x, p += bpp)
        {
            DWORD pixel = 0;
            std::memcpy(&pixel, p, bpp);
            dst[x] = kOpaque | uint32_t{Level(red, pixel)} << 16 |
                     uint32_t{Level(green, pixel)} << 8 | Level(blue, pixel);
        }
    }
}

void Capture(const std::vector<BYTE>& rgb, DWORD width, DWORD height)
{
    const char* dir = std::getenv("DEZOR_CAPTURE");
    if (dir == nullptr || *dir == '\0')
        return;
    if (gCaptureDir != dir)
    {
        gCaptureDir = dir;
        gnCaptured = 0;
        gbCaptureFailed = false;
    }
    // The shot is taken whatever becomes of its file, so that the script's events after it go on.
    std::string shot;
    const bool boShot = WinInputScriptTakeShot(&shot) != FALSE;
    // A directory that cannot be written would fail the same way at every frame.
    if (gbCaptureFailed)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", ++gnCaptured);
    std::string path = gCaptureDir + name;

    if (!PngSaveRgb(path.c_str(), rgb, width, height))
    {
        gbCaptureFailed = true;
        std::fprintf(stderr, "dezor: cannot write the frame %s; no more frames are captured\n",
                     path.c_str());
        return;
    }
    if (!boShot)
        return;
    // The script has checked the name: letters, digits, '-' and '_'.
    path = gCaptureDir + "/" + shot + ".png";
    if (!PngSaveRgb(path.c_str(), rgb, width, height))
        std::fprintf(stderr, "dezor: cannot write the shot %s\n", path.c_str());
}

// The window.

// Lets go of the renderer and texture. SDL may already have freed them with their window, so
// they are destroyed only while that window still exists.
void ForgetScreen()
{
    bool windowAlive = gScreen.window != nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0 &&
                       SDL_GetWindowFromID(gScreen.windowId) == gScreen.window;
    if (windowAlive)
    {
        if (gScreen.texture != nullptr)
            SDL_DestroyTexture(gScreen.texture);
        if (gScreen.ownRenderer && gScreen.renderer != nullptr)
            SDL_DestroyRenderer(gScreen.renderer);
    }
    gScreen = Screen{};
}

SDL_Renderer* RendererFor(SDL_Window* window)
{
    if (window != gScreen.window || SDL_GetWindowID(window) != gScreen.windowId)
    {
        ForgetScreen();
        gScreen.window = window;
        gScreen.windowId = SDL_GetWindowID(window);
    }
    if (gScreen.renderer == nullptr && !gScreen.failed)
    {
        gScreen.renderer = SDL_GetRenderer(window);
        if (gScreen.renderer == nullptr)
        {
            gScreen.renderer = SDL_CreateRenderer(window, -1, 0);
            if (gScreen.renderer == nullptr)
                gScreen.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
            gScreen.ownRenderer = gScreen.renderer != nullptr;
        }
        gScreen.failed = gScreen.renderer == nullptr;
        SDL_RendererInfo info{};
        gScreen.keepsPicture = gScreen.renderer != nullptr &&
                               SDL_GetRendererInfo(gScreen.renderer, &info) == 0 &&
                               (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    }
    return gScreen.renderer;
}

SDL_Texture* TextureFor(SDL_Renderer* renderer, Uint32 format, int width, int height)
{
    if (gScreen.texture != nullptr &&
        (gScreen.textureFormat != format || gScreen.textureWidth != width ||
         gScreen.textureHeight != height))
    {
        SDL_DestroyTexture(gScreen.texture);
        gScreen.texture = nullptr;
    }
    if (gScreen.texture == nullptr)
    {
        gScreen.texture =
            SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (gScreen.texture == nullptr)
            return nullptr;
        ++gInfo.texturesMade;
        gScreen.textureFormat = format;
        gScreen.textureWidth = width;
        gScreen.textureHeight = height;
    }
    return gScreen.texture;
}

// The largest rectangle of the frame's shape that fits the output, centred.
SDL_Rect Letterbox(int width, int height, int outWidth, int outHeight)
{
    SDL_Rect r{0, 0, outWidth, outHeight};
    if (static_cast<int64_t>(outWidth) * height > static_cast<int64_t>(outHeight) * width)
        r.w = static_cast<int>(static_cast<int64_t>(outHeight) * width / height);
    else
        r.h = static_cast<int>(static_cast<int64_t>(outWidth) * height / width);
    r.x = (outWidth - r.w) / 2;
    r.y = (outHeight - r.h) / 2;
    return r;
}

// Narrows the whole picture's source and output rectangles to the rows first..end - 1, widened
// to whole steps of the scale, so that the part comes out as it does in the whole picture: the
// scaler steps through the source in 16.16 fixed point from the rectangle's top, so a part that
// starts on a step where the whole picture's step falls on a source row takes the same rows.
// False where the scale's step is not exact in 16.16 (the picture is then shown whole).
bool ChangedPart(DWORD first, DWORD end, SDL_Rect* src, SDL_Rect* dst)
{
    if (src->h <= 0 || dst->h <= 0 || (int64_t{src->h} << 16) % dst->h != 0)
        return false;
    const int common = std::gcd(src->h, dst->h);
    const int srcStep = src->h / common, dstStep = dst->h / common;
    const int top = static_cast<int>(first) / srcStep;
    const int bottom = (static_cast<int>(end) + srcStep - 1) / srcStep;
    src->y = top * srcStep;
    src->h = (bottom - top) * srcStep;
    dst->y += top * dstStep;
    dst->h = (bottom - top) * dstStep;
    return true;
}

// Whether the frame is the picture last shown on this texture and output, and nothing asks
// for it again; else remembers it as the one shown, and gives the rows from *pFirst to *pEnd - 1
// as those the texture must take anew: the rows that differ from the picture it holds, or all.
// *pChange tells the first from the second: the output shows the last picture but those rows.
bool StillPicture(const DdSurfaceData& front, int outWidth, int outHeight, DWORD* pFirst,
                  DWORD* pEnd, bool* pChange)
{
    *pChange = false;
    const uint32_t exposures = WinExposeCount();
    const size_t bytes = static_cast<size_t>(front.pitch) * front.height;
    std::array<PALETTEENTRY, 256> palette{};
    if (front.format.dwFlags & DDPF_PALETTEINDEXED8)
        if (const DdPaletteData* pal = DdSurfacePalette(front))
            palette = pal->entries;
    auto samePalette = [&]
    { return std::memcmp(palette.data(), gScreen.shownPalette.data(), sizeof palette) == 0; };
    *pFirst = 0;
    *pEnd = front.height;
    if (gScreen.shown && gScreen.shownExposures == exposures && gScreen.shownOutWidth == outWidth &&
        gScreen.shownOutHeight == outHeight && gScreen.shownPixels.size() == bytes && samePalette())
    {
        // Only the rows that changed go to the texture again: a small thing moving over a still
        // screen costs its own rows.
        const size_t pitch = front.pitch;
        const auto sameRow = [&](DWORD y)
        {
            return std::memcmp(gScreen.shownPixels.data() + y * pitch,
                               front.pixels.data() + y * pitch, pitch) == 0;
        };
        DWORD first = 0, end = front.height;
        while (first < end && sameRow(first))
            ++first;
        if (first == end)
            return true;
        while (sameRow(end - 1))
            --end;
        std::memcpy(gScreen.shownPixels.data() + first * pitch, front.pixels.data() + first * pitch,
                    (end - first) * pitch);
        *pFirst = first;
        *pEnd = end;
        *pChange = true;
        return false;
    }
    gScreen.shown = true;
    gScreen.shownExposures = exposures;
    gScreen.shownOutWidth = outWidth;
    gScreen.shownOutHeight = outHeight;
    gScreen.shownPixels.assign(front.pixels.begin(), front.pixels.begin() + bytes);
    gScreen.shownPalette = palette;
    return false;
}

// Shows the frame in the window: 1:1 as it is when SDL can take its pixels and the output is
// its size, else converted to 32 bits for the renderer to scale.
void Show(const DdSurfaceData& front, HWND hWnd)
{
    if (hWnd == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    SDL_Window* window = WinGetSdlWindow(hWnd);
    if (window == nullptr || WinSdlWindowGone(window))
        return;
    SDL_Renderer* renderer = RendererFor(window);
    if (renderer == nullptr)
        return;
    int outWidth = 0, outHeight = 0;
    if (SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight) != 0 || outWidth <= 0 ||
        outHeight <= 0)
        return;
    const int width = static_cast<int>(front.width), height = static_cast<int>(front.height);
    const Uint32 native = NativeFormat(front);
    const bool oneToOne = outWidth == width && outHeight == height;
    const Uint32 format = native != 0 && oneToOne ? native : Uint32{SDL_PIXELFORMAT_RGB888};
    const int texturesMade = gInfo.texturesMade;
    SDL_Texture* texture = TextureFor(renderer, format, width, height);
    if (texture == nullptr)
        return;
    if (gInfo.texturesMade != texturesMade)
        gScreen.shown = false; // a new texture holds nothing yet
    DWORD first = 0, end = 0;
    bool change = false;
    if (StillPicture(front, outWidth, outHeight, &first, &end, &change))
        return;
    ++gInfo.shown;
    gInfo.rowsSent += static_cast<int>(end - first);
    const SDL_Rect rows{0, static_cast<int>(first), width, static_cast<int>(end - first)};
    if (format == native)
    {
        SDL_UpdateTexture(texture, &rows, front.pixels.data() + first * front.pitch, front.pitch);
    }
    else
    {
        void* out = nullptr;
        int outPitch = 0;
        if (SDL_LockTexture(texture, &rows, &out, &outPitch) != 0)
        {
            gScreen.shown = false; // the texture did not take the frame
            return;
        }
        To32(front, static_cast<uint8_t*>(out), outPitch, first, end);
        SDL_UnlockTexture(texture);
    }
    gInfo.shownFormat = format;
    SDL_Rect dst = Letterbox(width, height, outWidth, outHeight);
    SDL_Rect src{0, 0, width, height};
    if (change && gScreen.keepsPicture && ChangedPart(first, end, &src, &dst))
    {
        // The window keeps the rest of the picture, bars included.
    }
    else if (dst.w != outWidth || dst.h != outHeight)
    {
        // The bars beside a picture of another shape are black; a picture that fills the output
        // leaves nothing to clear.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    gInfo.outputRows += dst.h;
    SDL_RenderCopy(renderer, texture, &src, &dst);
    SDL_RenderPresent(renderer);
}

} // namespace

void DdPresent(const DdSurfaceData& front, HWND hWnd)
{
    if (++gnFramesPresented == 1)
        TimeMark("first-present");
    guExposuresPresented = WinExposeCount();
    const char* capture = std::getenv("DEZOR_CAPTURE");
    if (capture != nullptr && *capture != '\0')
    {
        // Always converted, so the files stay the same whatever the window is given.
        ToRgb(front, gRgb);
        Capture(gRgb, front.width, front.height);
    }
    Show(front, hWnd);
}

void DdPresentShutdown()
{
    ForgetScreen();
}

int DdFramesPresented(void)
{
    return gnFramesPresented;
}

BOOL DdExposedSincePresent(void)
{
    return gnFramesPresented == 0 || WinExposeCount() != guExposuresPresented ? TRUE : FALSE;
}

std::vector<BYTE> DdSurfaceToRgb(const DdSurfaceData& s)
{
    std::vector<BYTE> rgb;
    ToRgb(s, rgb);
    return rgb;
}

DdPresentInfo DdPresentInfoForTests()
{
    return gInfo;
}
