/*
 * Records one frame of the demo stage's race through the device's call log, and replays that
 * record through another device. RecordRaceFrame installs the demo, prepares a display and loads
 * the stage, then runs two mechanics ticks and draws one frame. It then logs the device's state as
 * set calls and logs a second frame's calls after them, capturing the texels of each texture
 * handle those calls bind. RaceReplay keeps only a reference to that RecordedFrame, so the frame
 * must outlive it. Its constructor rebuilds each texture as a system-memory surface, Frame replays
 * the calls in order with handles remapped, and the destructor releases what the constructor made.
 */
#include "tools/bench/race_log.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "engine/include/dk_entries.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "game/data/gamedata.h"
#include "game/effects/sun.h"
#include "game/race/display.h"
#include "game/race/gmhndlr.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "game/race/pertick.h"
#include "tools/bench/bench_install.h"
#include "tools/bench/bench_scene.h"
#include "tools/bench/stage_frame.h"

namespace bench
{
namespace
{

// One player on a 640x480 screen, the full-detail car, every object drawn.
std::array<uint8_t, DK_GAME_DATA_SIZE> gaGameData{};

// The race frame as the race's display draws it, without the flip.
void DrawOneFrame()
{
    // Interpolation and the snapshot run together inside the critical section, and rendering
    // starts only after the section is left.
    DkEnterCriticalSection();
    InterpolateSceneForDisplay(0);
    Disp_TakeFrameSnapshot(0);
    DkExitCriticalSection();
    DkSetDrawingFrame(1);
    Disp_RenderFrame(FALSE, FALSE, TRUE);
    D3dFinishDrawing();
}

// The state a frame finds: every render state, the transforms and the current viewport, as
// the calls that would set them.
void LogStartingState(IDirect3DDevice2* device, std::vector<D3dLoggedCall>& out)
{
    // State 0 is skipped. Each state from 1 to D3DRENDERSTATE_COUNT - 1 becomes a RenderState
    // entry holding what GetRenderState returned. The query's result is kept as well, so a state
    // the device refuses is still logged, and replay sets every entry in this order.
    for (DWORD state = 1; state < D3DRENDERSTATE_COUNT; ++state)
    {
        D3dLoggedCall& c = out.emplace_back();
        c.call = D3dCall::RenderState;
        c.what = state;
        c.result = device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &c.value);
    }
    // The three transforms become Transform entries with their matrices, so a replay starts from
    // the same world, view and projection.
    for (DWORD t : {D3DTRANSFORMSTATE_WORLD, D3DTRANSFORMSTATE_VIEW, D3DTRANSFORMSTATE_PROJECTION})
    {
        D3dLoggedCall& c = out.emplace_back();
        c.call = D3dCall::Transform;
        c.what = t;
        c.result = device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(t), &c.matrix);
    }
    IDirect3DViewport2* viewport = nullptr;
    // With no current viewport, nothing is logged for it. The COM getter hands out a reference,
    // which is released once the description is read.
    if (device->GetCurrentViewport(&viewport) == D3D_OK)
    {
        D3dLoggedCall& c = out.emplace_back();
        c.call = D3dCall::CurrentViewport;
        // dwSize is filled before GetViewport2, because the call reads it to know which structure
        // it is given.
        c.viewport.dwSize = sizeof c.viewport;
        viewport->GetViewport2(&c.viewport);
        viewport->Release();
    }
}

// Copies the surface behind a texture handle into t. It returns false, leaving t untouched, when
// the handle has no surface or the lock fails. Otherwise it returns true after the texels, key and
// palette are read.
bool Capture(D3DTEXTUREHANDLE handle, RecordedTexture& t)
{
    IDirectDrawSurface* surface = D3dTextureSurface(handle);
    if (surface == nullptr)
        return false;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    if (surface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK)
        return false;
    t.handle = handle;
    t.width = static_cast<int>(d.dwWidth);
    t.height = static_cast<int>(d.dwHeight);
    t.format = d.ddpfPixelFormat;
    // The bit count is rounded up to whole bytes: 16 bits give 2, 8 give 1, 24 give 3, and 4 give
    // 1.
    t.bytesPerPixel = static_cast<int>((d.ddpfPixelFormat.dwRGBBitCount + 7) / 8);
    // Rows are stored packed at width * bytesPerPixel bytes, while the locked surface's rows are
    // lPitch apart. So each row is copied on its own: a 64-texel 16-bit row is 128 bytes, whatever
    // the pitch.
    const size_t row = static_cast<size_t>(t.width) * static_cast<size_t>(t.bytesPerPixel);
    t.pixels.resize(row * static_cast<size_t>(t.height));
    for (int y = 0; y < t.height; ++y)
        std::memcpy(t.pixels.data() + row * static_cast<size_t>(y),
                    static_cast<const uint8_t*>(d.lpSurface) + d.lPitch * y, row);
    // The surface is unlocked before its colour key and palette are asked for.
    surface->Unlock(nullptr);
    DDCOLORKEY key{};
    // hasKey is true only when GetColorKey succeeds. Only the key's low value is kept, and it
    // stays 0 when there is no key.
    t.hasKey = surface->GetColorKey(DDCKEY_SRCBLT, &key) == DD_OK;
    t.key = key.dwColorSpaceLowValue;
    IDirectDrawPalette* palette = nullptr;
    // A palette is read only for 8-bit palettised formats whose surface has one attached. All 256
    // entries are copied.
    if ((t.format.dwFlags & DDPF_PALETTEINDEXED8) && surface->GetPalette(&palette) == DD_OK)
    {
        t.palette.resize(256);
        palette->GetEntries(0, 0, 256, t.palette.data());
        palette->Release();
    }
    return true;
}

// Counts the triangles a logged draw makes, from its index count when it has indices and from its
// vertex count otherwise. A list of 10 gives 3. A strip or fan of 5 gives 3, and one of fewer than
// 3 gives 0. Points and lines count 0.
size_t TrianglesOf(const D3dLoggedCall& c)
{
    const size_t n = c.indices.empty() ? c.vertices.size() : c.indices.size();
    switch (c.what)
    {
        case D3DPT_TRIANGLELIST:
            return n / 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return n >= 3 ? n - 2 : 0;
        default:
            return 0;
    }
}

} // namespace

// Every return path leaves pFrame reset, so a failed run leaves an empty frame rather than a
// partial earlier one.
bool RecordRaceFrame(RecordedFrame* pFrame, std::string* problem, const std::string& installDir)
{
    *pFrame = RecordedFrame{};
    // An empty installDir installs the demo once per run in a fresh directory. Otherwise the demo
    // is installed under the given directory.
    const std::string hardDisk = installDir.empty() ? InstallDemoOnce() : InstallDemoAt(installDir);
    // These slots are written before GameData_UseRecordForTests hands the array to the game data,
    // so the stage loads with them.
    gaGameData[GD_SCREEN_SIZE] = 2;
    gaGameData[GD_CAR_RESOLUTION] = 1;
    gaGameData[GD_OBJECT_PRIORITY] = 2;
    stage::DisplayOptions options;
    // A failure here returns before any entries are registered or any stage is loaded, with the
    // reason left in problem.
    if (!stage::PrepareDisplay(options, problem))
        return false;
    DK_ENTRIES entries{};
    GameData_UseRecordForTests(gaGameData.data());
    // GetGameType is the only entry set, as a lambda returning 0. Every other entry stays zeroed
    // by the value-initialisation above.
    entries.GetGameType = [] { return 0; };
    DkRegisterEntries(&entries);
    DkSetHardDrivePath(hardDisk.c_str());
    // The stage's start lights the world before the stage loads.
    InitialiseAmbientLight();
    DispInitStage();
    // The frame is recorded only when the stage reports itself initialised and a Direct3D device
    // exists to log from.
    bool ok = gboStageInitialised != FALSE && d3d != nullptr && d3d->lpD3DDevice2 != nullptr;
    if (!ok)
        *problem = "the demo stage did not load";
    else
    {
        // The game is put in the race state before the ticks, so they run the race's mechanics.
        GameHandler_SetStateForTests(GAME_STATE_RACE);
        // Two ticks fill the snapshots the frame blends; a first frame decodes the textures.
        UpdateMechanics();
        UpdateMechanics();
        DrawOneFrame();
        // The state is read after the first frame, so the logged starting state is exactly what
        // the second, recorded frame inherits.
        LogStartingState(d3d->lpD3DDevice2, pFrame->calls);
        D3DMATERIAL m{};
        m.dwSize = sizeof m;
        // The background is taken from the background material's diffuse colour. It stays zero
        // when there is no material or GetMaterial fails.
        if (d3d->lpBackgroundMaterial != nullptr &&
            d3d->lpBackgroundMaterial->GetMaterial(&m) == D3D_OK)
            pFrame->background = m.diffuse;
        // Only the second frame's calls enter the log. They are appended after the starting-state
        // entries, so calls always begins with the inherited state.
        D3dStartCallLog();
        DrawOneFrame();
        D3dStopCallLog();
        const std::vector<uint8_t> rgb = stage::BackRgb();
        // The back buffer's RGB bytes are packed three at a time, so bytes 0x12, 0x34, 0x56 become
        // 0x123456. The i + 2 bound drops a trailing partial triple.
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            pFrame->picture.push_back(static_cast<uint32_t>(rgb[i]) << 16 |
                                      static_cast<uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2]);
        const std::vector<D3dLoggedCall>& log = D3dCallLog();
        pFrame->calls.insert(pFrame->calls.end(), log.begin(), log.end());
        pFrame->width = options.width;
        pFrame->height = options.height;
        // The whole call list is walked, starting state included. A texture is captured at the
        // first nonzero TEXTUREHANDLE that names it, and duplicates are found by handle. A failed
        // Capture records nothing, so a later mention of the same handle tries again.
        for (const D3dLoggedCall& c : pFrame->calls)
        {
            if (c.call == D3dCall::Draw)
            {
                ++pFrame->draws;
                pFrame->triangles += TrianglesOf(c);
            }
            if (c.call != D3dCall::RenderState || c.what != D3DRENDERSTATE_TEXTUREHANDLE ||
                c.value == 0)
                continue;
            const auto seen =
                std::find_if(pFrame->textures.begin(), pFrame->textures.end(),
                             [&](const RecordedTexture& t) { return t.handle == c.value; });
            RecordedTexture t;
            if (seen == pFrame->textures.end() && Capture(c.value, t))
                pFrame->textures.push_back(std::move(t));
        }
    }
    // The display is closed and SDL shut down after a stage load, whether or not the stage came
    // up.
    stage::CloseDisplay();
    SDL_Quit();
    return ok;
}

RaceReplay::RaceReplay(OurDevice& device, const RecordedFrame& frame)
    : device_(device), frame_(frame)
{
    // The device's clears will fill with the colour the game's background material had.
    device_.SetBackground(frame.background);
    for (const RecordedTexture& t : frame.textures)
    {
        // The entry is added before anything can fail, so made_ stays index-aligned with
        // frame.textures, which Mapped relies on. A texture whose surface cannot be made keeps
        // null members and handle 0.
        Made& m = made_.emplace_back();
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(t.width);
        d.dwHeight = static_cast<DWORD>(t.height);
        d.ddpfPixelFormat = t.format;
        // The surface is created as a system-memory texture with the recorded size and pixel
        // format, so the packed rows fit it byte for byte.
        d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
        if (device_.DirectDraw()->CreateSurface(&d, &m.surface, nullptr) != DD_OK)
            continue;
        DDSURFACEDESC locked{};
        locked.dwSize = sizeof locked;
        // The packed rows are copied back out to the new surface's own pitch, the reverse of
        // Capture's copy.
        if (m.surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) == DD_OK)
        {
            const size_t row = static_cast<size_t>(t.width) * static_cast<size_t>(t.bytesPerPixel);
            for (int y = 0; y < t.height; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.lpSurface) + locked.lPitch * y,
                            t.pixels.data() + row * static_cast<size_t>(y), row);
            m.surface->Unlock(nullptr);
        }
        if (t.hasKey)
        {
            // Both ends of the key range are set to the one recorded value, so exactly that pixel
            // value is keyed.
            DDCOLORKEY key{t.key, t.key};
            m.surface->SetColorKey(DDCKEY_SRCBLT, &key);
        }
        if (!t.palette.empty())
        {
            // The entries are copied because CreatePalette takes a non-const pointer.
            std::vector<PALETTEENTRY> entries = t.palette;
            if (device_.DirectDraw()->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries.data(),
                                                    &m.palette, nullptr) == DD_OK)
                m.surface->SetPalette(m.palette);
        }
        // The handle is set only when the texture is made. Otherwise it stays 0.
        if (D3dCreateTexture(m.surface, &m.texture) == D3D_OK)
            m.texture->GetHandle(device_.Device(), &m.handle);
    }
}

// Each entry releases its texture, then its palette, then its surface, skipping any that was never
// made.
RaceReplay::~RaceReplay()
{
    for (Made& m : made_)
    {
        if (m.texture != nullptr)
            m.texture->Release();
        if (m.palette != nullptr)
            m.palette->Release();
        if (m.surface != nullptr)
            m.surface->Release();
    }
}

// Finds the rebuilt handle by a linear search of the recorded handles, using the shared index into
// made_. An unknown handle, 0 included, maps to 0, which the render state takes as no texture.
D3DTEXTUREHANDLE RaceReplay::Mapped(DWORD handle) const
{
    for (size_t i = 0; i < frame_.textures.size(); ++i)
        if (frame_.textures[i].handle == handle)
            return made_[i].handle;
    return 0;
}

void RaceReplay::Frame()
{
    IDirect3DDevice2* device = device_.Device();
    IDirect3DViewport2* viewport = device_.Viewport();
    // Calls replay in recorded order, so each starting state is set before the frame's own calls
    // change it.
    for (const D3dLoggedCall& c : frame_.calls)
        switch (c.call)
        {
            case D3dCall::RenderState:
                // Only the texture handle needs mapping. Every other render state value is sent as
                // recorded.
                device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.what),
                                       c.what == D3DRENDERSTATE_TEXTUREHANDLE ? Mapped(c.value)
                                                                              : c.value);
                break;
            case D3dCall::LightState:
                // Materials are not recorded: the frame's vertices carry their colours.
                break;
            case D3dCall::Transform:
                device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(c.what), &c.matrix);
                break;
            case D3dCall::BeginScene:
                device->BeginScene();
                break;
            case D3dCall::EndScene:
                device->EndScene();
                break;
            case D3dCall::Draw:
            {
                const auto type = static_cast<D3DPRIMITIVETYPE>(c.what);
                const auto vertexType = static_cast<D3DVERTEXTYPE>(c.value);
                // The recorded vertex and index vectors are passed straight to the device. The
                // primitive type comes from what, and the vertex type from value.
                const auto count = static_cast<DWORD>(c.vertices.size());
                if (c.indices.empty())
                    device->DrawPrimitive(type, vertexType, c.vertices.data(), count, c.flags);
                else
                    device->DrawIndexedPrimitive(type, vertexType, c.vertices.data(), count,
                                                 c.indices.data(),
                                                 static_cast<DWORD>(c.indices.size()), c.flags);
                break;
            }
            case D3dCall::SetViewport:
            case D3dCall::CurrentViewport:
                // One viewport stands for the frame's: the last one set or made current.
                viewport->SetViewport2(&c.viewport);
                // A SetViewport only updates the description, while a CurrentViewport entry also
                // makes the viewport current on the device.
                if (c.call == D3dCall::CurrentViewport)
                    device->SetCurrentViewport(viewport);
                break;
            case D3dCall::Clear:
                // The recorded rectangles are cleared with the recorded clear flags, which are
                // held in what.
                viewport->Clear(static_cast<DWORD>(c.rects.size()), c.rects.data(), c.what);
                break;
        }
    // Drawing is finished after the last call, as DrawOneFrame does, so each replayed frame is
    // complete when Frame returns.
    D3dFinishDrawing();
}

} // namespace bench
