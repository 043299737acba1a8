// Presenting one 640x480 frame, 16-bit (5:6:5) or 8-bit, in windows of 640x480 (shown 1:1),
// 1024x768 and 1920x1080 (scaled): the flip as the game presents, against the way frames were
// presented before (a 16-bit frame handed to SDL as it is and scaled by SDL from 16 bits, an
// 8-bit one converted to 24-bit RGB first), and the conversion to RGB the capture still does.
// Runs under SDL's dummy video driver (its software renderer) unless SDL_VIDEODRIVER names
// another, such as offscreen (OpenGL through EGL).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/ddraw_internal.h"
#include "platform/win/win.h"

namespace
{

constexpr DWORD kWidth = 640, kHeight = 480;
constexpr const char* kClass = "DezorPresentBench";

LRESULT PlainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// A window of the given size with a flip chain in the given mode, its back buffer filled with
// a picture that uses every channel.
class Display
{
public:
    Display(DWORD bits, int windowWidth, int windowHeight)
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = kClass;
        RegisterClassA(&wc);
        hWnd_ = CreateWindowExA(0, kClass, "Present", WS_CAPTION, 0, 0, windowWidth, windowHeight,
                                nullptr, nullptr, nullptr, nullptr);
        if (hWnd_ == nullptr || DirectDrawCreate(nullptr, &dd_, nullptr) != DD_OK)
            return;
        ShowWindow(hWnd_, SW_SHOW);
        if (dd_->SetCooperativeLevel(hWnd_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) != DD_OK ||
            dd_->SetDisplayMode(kWidth, kHeight, bits, 0, 0) != DD_OK)
            return;
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = 1;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        if (dd_->CreateSurface(&d, &primary_, nullptr) != DD_OK)
            return;
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        if (primary_->GetAttachedSurface(&caps, &back_) != DD_OK)
            return;
        if (bits == 8)
        {
            PALETTEENTRY table[256];
            for (int i = 0; i < 256; ++i)
                table[i] = PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
            IDirectDrawPalette* pal = nullptr;
            if (dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, table, &pal, nullptr) != DD_OK)
                return;
            primary_->SetPalette(pal);
            pal->Release();
        }
        for (IDirectDrawSurface* s : {primary_, back_})
        {
            DdSurfaceData& data = *DdData(s);
            for (DWORD y = 0; y < kHeight; ++y)
                for (DWORD x = 0; x < kWidth * data.bytesPerPixel; ++x)
                    DdRow(data, y)[x] = static_cast<uint8_t>(x * 7 + y * 3);
        }
        // The first flip makes the renderer and texture, which the timing should not include.
        ok_ = primary_->Flip(nullptr, DDFLIP_WAIT) == DD_OK;
    }

    ~Display()
    {
        if (back_ != nullptr)
            back_->Release();
        if (primary_ != nullptr)
            primary_->Release();
        if (dd_ != nullptr)
            dd_->Release();
        if (hWnd_ != nullptr)
            DestroyWindow(hWnd_);
        UnregisterClassA(kClass, nullptr);
    }

    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool Ok() const { return ok_; }
    IDirectDrawSurface* Primary() const { return primary_; }
    const DdSurfaceData& Back() const { return *DdData(back_); }
    DdSurfaceData& BackData() { return *DdData(back_); }
    SDL_Renderer* Renderer() const { return SDL_GetRenderer(WinGetSdlWindow(hWnd_)); }

private:
    HWND hWnd_ = nullptr;
    IDirectDraw2* dd_ = nullptr;
    IDirectDrawSurface* primary_ = nullptr;
    IDirectDrawSurface* back_ = nullptr;
    bool ok_ = false;
};

// The window sizes of the cases.
constexpr int kWindows[][2] = {{640, 480}, {1024, 768}, {1920, 1080}};

void SetLabel(benchmark::State& state)
{
    const int* w = kWindows[state.range(1)];
    state.SetLabel(std::to_string(state.range(0)) + "-bit into " + std::to_string(w[0]) + "x" +
                   std::to_string(w[1]));
}

void Cases(benchmark::internal::Benchmark* b)
{
    for (int bits : {16, 8})
        for (int window = 0; window < 3; ++window)
            b->Args({bits, window});
    b->Unit(benchmark::kMicrosecond);
}

// A flip of the chain, presented as the game presents.
void BM_Present(benchmark::State& state)
{
    const int* w = kWindows[state.range(1)];
    Display display(static_cast<DWORD>(state.range(0)), w[0], w[1]);
    if (!display.Ok())
    {
        state.SkipWithError("no display");
        return;
    }
    // Each frame differs from the one before (a still picture is not presented again).
    uint8_t n = 0;
    for (auto _ : state)
    {
        DdRow(display.BackData(), 0)[0] = ++n;
        display.Primary()->Flip(nullptr, DDFLIP_WAIT);
    }
    SetLabel(state);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Present)->Apply(Cases);

// The way a frame used to be presented: a 5:6:5 frame handed to SDL in a 16-bit texture, which
// SDL scaled to the window from 16 bits; an 8-bit frame converted to RGB, then a 24-bit texture.
void BM_OldPresent(benchmark::State& state)
{
    const int* w = kWindows[state.range(1)];
    const DWORD bits = static_cast<DWORD>(state.range(0));
    Display display(bits, w[0], w[1]);
    SDL_Renderer* renderer = display.Ok() ? display.Renderer() : nullptr;
    const Uint32 format = bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB24;
    SDL_Texture* texture =
        renderer != nullptr
            ? SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
            : nullptr;
    int outWidth = 0, outHeight = 0;
    if (texture == nullptr || SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight) != 0)
    {
        state.SkipWithError("no renderer");
        return;
    }
    // Letterboxed as the present does.
    SDL_Rect dst{0, 0, outWidth, outHeight};
    if (int64_t{outWidth} * kHeight > int64_t{outHeight} * kWidth)
        dst.w = static_cast<int>(int64_t{outHeight} * kWidth / kHeight);
    else
        dst.h = static_cast<int>(int64_t{outWidth} * kHeight / kWidth);
    dst.x = (outWidth - dst.w) / 2;
    dst.y = (outHeight - dst.h) / 2;
    for (auto _ : state)
    {
        if (bits == 16)
        {
            SDL_UpdateTexture(texture, nullptr, display.Back().pixels.data(), display.Back().pitch);
        }
        else
        {
            std::vector<BYTE> rgb = DdSurfaceToRgb(display.Back());
            SDL_UpdateTexture(texture, nullptr, rgb.data(), kWidth * 3);
        }
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyTexture(texture);
    SetLabel(state);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_OldPresent)->Apply(Cases);

// The conversion alone, as the capture does it.
void BM_Convert565ToRgb(benchmark::State& state)
{
    Display display(16, kWidth, kHeight);
    if (!display.Ok())
    {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state)
    {
        std::vector<BYTE> rgb = DdSurfaceToRgb(display.Back());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Convert565ToRgb)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    unsetenv("DEZOR_CAPTURE");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
