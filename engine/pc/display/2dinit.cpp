// The game window, and the display behind it: each full-screen phase sets up a DirectDraw
// mode with a flipping primary surface and back buffer (and in 8-bit modes a palette), and
// tears it down through the destroy callbacks at its end.

#include "engine/pc/display/2dinit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/3dinit_internal.h"
#include "engine/pc/3d/dk_anim.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_dvice.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"
#include "platform/time/time.h"
#include "platform/win/win.h"

namespace
{

// The palette file is accepted only from this size up: 256 entries of 4 bytes from byte 24, so 24
// + 1024 = 1048.
constexpr uint32_t kPaletteFileSize = 1048;
constexpr uint32_t kPaletteOffset = 24;

// The display state that d2d points at: the DirectDraw objects, the primary and back surfaces, the
// mode's size and depth, and the palette.
DK_D2D gD2D;
// Points at the caller's window handle so that WindowDestructor can clear it as well; null once
// the window is gone.
HWND* gphWindow = nullptr;
// A copy of the class name, kept because UnregisterClassA needs it at teardown, after the caller's
// string may be gone; snprintf cuts it to 63 characters.
char gszClassName[64];
HINSTANCE ghClassInstance = nullptr;

// -1 means no DirectDraw object exists. Otherwise it is the index, among the enumerated devices,
// of the one behind d2d->lpDD and lpDD2.
int gnDevice = -1; // the DirectDraw device in use
// Set only by DkMarkDirectDrawForRelease at program exit. Until then DirectDrawDestructor keeps
// the DirectDraw object alive between display phases, and InitialiseDirectDraw reuses it when the
// same device is chosen.
BOOL gboDisplayTeardown = FALSE;
int gnHardwareType = 0;
int gnDisplayDevice = 0;
int gnModeIndex = 0;
// The low 32 bits of the performance counter at the last DkWaitAndFlip.
uint32_t guLastFlip = 0;
// The system palette as it was when the 8-bit display was set up; DkRestorePalette puts it back.
DK_PALETTE_ENTRY gaSystemPalette[256];
DK_PALETTE_ENTRY gaWorkPalette[256];

// Only the low 32 bits are kept. Differences taken in unsigned arithmetic stay right across a
// wrap, as long as the interval is shorter than 2^32 counter ticks.
uint32_t CounterLow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint32_t>(now.QuadPart);
}

// The cast holds only while DK_PALETTE_ENTRY keeps PALETTEENTRY's layout: red, green, blue, flags,
// one byte each.
PALETTEENTRY* AsDD(DK_PALETTE_ENTRY* p)
{
    return reinterpret_cast<PALETTEENTRY*>(p);
}

struct D3DSearch
{
    BOOL boHardware;
    BOOL boFound;
};

// EnumDevices calls this for each Direct3D device. The GUID is copied before the test, so when the
// search stops on a match, d3d->aDeviceGuid holds that device's GUID. A hardware search takes a
// device with any colour model and a 16-bit Z buffer. A software search needs a 16-bit Z buffer
// and the mono colour model.
HRESULT EnumForDevice(GUID* lpGuid, LPSTR, LPSTR, D3DDEVICEDESC* pHW, D3DDEVICEDESC* pHEL,
                      LPVOID lpContext)
{
    D3DSearch* pSearch = static_cast<D3DSearch*>(lpContext);
    if (lpGuid != nullptr)
        std::memcpy(d3d->aDeviceGuid, lpGuid, sizeof d3d->aDeviceGuid);
    bool take = pSearch->boHardware
                    ? (pHW != nullptr && pHW->dcmColorModel != 0 &&
                       (pHW->dwDeviceZBufferBitDepth & DDBD_16))
                    : (pHEL != nullptr && (pHEL->dwDeviceZBufferBitDepth & DDBD_16) &&
                       pHEL->dcmColorModel == D3DCOLOR_MONO);
    if (!take)
        return DDENUMRET_OK;
    // Returning DDENUMRET_CANCEL ends the enumeration at the first match.
    pSearch->boFound = TRUE;
    return DDENUMRET_CANCEL;
}

// Queries both Direct3D interfaces from the DirectDraw object, then looks for a device. A hardware
// device is searched for only when the entry maps textures and the display is full screen. If that
// search finds nothing, a software search follows.
void GetD3DInterface(const DK_DISPLAY_DEVICE& entry)
{
    DkCheckD3D(d2d->lpDD2->QueryInterface(IID_IDirect3D, reinterpret_cast<void**>(&d3d->lpD3D)),
               __LINE__, __FILE__);
    DkCheckD3D(d2d->lpDD2->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d->lpD3D2)),
               __LINE__, __FILE__);
    d3d->nHardwareTexturing = entry.nTextureMapping;
    D3DSearch search = {d3d->nHardwareTexturing && d2d->boFullScreen ? TRUE : FALSE, FALSE};
    if (d3d->lpD3D != nullptr)
        d3d->lpD3D->EnumDevices(EnumForDevice, &search);
    if (!search.boFound && search.boHardware)
    {
        search.boHardware = FALSE;
        if (d3d->lpD3D != nullptr)
            d3d->lpD3D->EnumDevices(EnumForDevice, &search);
    }
    if (!search.boFound)
        DKREPORT("GetD3DInterface() : No driver/GUID found");
    // 1 only when the device found came from the hardware search. A failed search, or a software
    // match, gives 0.
    d3d->nHardwareDevice = search.boFound && search.boHardware ? 1 : 0;
}

// Creates or reuses the DirectDraw objects for the chosen device, then sets the cooperative level.
// DKID_FIRST_DEVICE forces device 0. An object made for another device is released first, so only
// one device's objects exist at a time.
void InitialiseDirectDraw(DISPLAYCAPS* pCaps, uint32_t uFlags)
{
    if (uFlags & DKID_FIRST_DEVICE)
        pCaps->uBestDevice = pCaps->uBestDevice2 = 0;
    int nChosen = static_cast<int>(pCaps->uBestDevice);
    if (gnDevice >= 0 && gnDevice != nChosen)
    {
        DkReleaseTraced(d2d->lpDD2, "d2d->lpDD2", TRUE);
        DkReleaseTraced(d2d->lpDD, "d2d->lpDD", TRUE);
        gnDevice = -1;
    }
    if (gnDevice < 0)
    {
        DkLog(DkFormatString("Creating DDraw objects, using device #%d", nChosen));
        const DK_DISPLAY_DEVICE& entry = pCaps->aDevices[nChosen];
        TRYDD(DirectDrawCreate(static_cast<GUID*>(entry.lpGuid), &d2d->lpDD, nullptr));
        if (d2d->lpDD != nullptr)
            TRYDD(
                d2d->lpDD->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&d2d->lpDD2)));
        gnDevice = nChosen;
    }
    if (d2d->lpDD2 == nullptr)
        return;
    // gboFullScreen, set before this through DkSetFullScreenMode or DkSetWindowedMode, decides the
    // mode. d2d->boFullScreen copies it for the rest of the phase.
    if (gboFullScreen)
    {
        d2d->boFullScreen = TRUE;
        HRESULT hr = d2d->lpDD2->SetCooperativeLevel(ghWnd, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE |
                                                                DDSCL_ALLOWMODEX);
        // An exclusive level that is already set is not a failure, since the DirectDraw object
        // outlives display phases.
        if (hr != DD_OK && hr != DDERR_EXCLUSIVEMODEALREADYSET)
            DKREPORT("SetCooperative Level Failed in InitialiseDirectDraw");
    }
    else
    {
        // The windowed game is shown at the display's size by the window itself.
        d2d->boFullScreen = FALSE;
        // InitGameWindow left a windowed game's window hidden; it is shown here.
        ShowWindow(ghWnd, SW_SHOWNORMAL);
        UpdateWindow(ghWnd);
        d2d->lpDD2->SetCooperativeLevel(ghWnd, DDSCL_NORMAL);
    }
}

// Full screen builds one complex flipping chain: the primary plus one back buffer, taken back
// through GetAttachedSurface. Windowed uses a plain primary and a separate off-screen back surface
// of the mode's size, because a windowed primary cannot flip.
void DkCreatePrimarySurfaces()
{
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    if (d2d->boFullScreen)
    {
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps =
            DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
        desc.dwBackBufferCount = 1;
        TRYDD(d2d->lpDD2->CreateSurface(&desc, &d2d->PrimarySurface.lpSurface, nullptr));
        if (d2d->PrimarySurface.lpSurface != nullptr)
        {
            DDSCAPS caps = {DDSCAPS_BACKBUFFER};
            TRYDD(d2d->PrimarySurface.lpSurface->GetAttachedSurface(&caps,
                                                                    &d2d->BackSurface.lpSurface));
        }
    }
    else
    {
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        TRYDD(d2d->lpDD2->CreateSurface(&desc, &d2d->PrimarySurface.lpSurface, nullptr));
        DDSURFACEDESC back{};
        back.dwSize = sizeof back;
        back.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        back.dwWidth = static_cast<DWORD>(d2d->nWidth);
        back.dwHeight = static_cast<DWORD>(d2d->nHeight);
        back.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
        TRYDD(d2d->lpDD2->CreateSurface(&back, &d2d->BackSurface.lpSurface, nullptr));
    }
    // Both surfaces carry the mode's size and depth. Their rectangle fields are 16-bit.
    DK_RECT rect = {0, 0, static_cast<int16_t>(d2d->nWidth), static_cast<int16_t>(d2d->nHeight)};
    d2d->PrimarySurface.rect = rect;
    d2d->BackSurface.rect = rect;
    d2d->PrimarySurface.nDepth = static_cast<int16_t>(d2d->nBitsPerPixel);
    d2d->BackSurface.nDepth = static_cast<int16_t>(d2d->nBitsPerPixel);
}

// Reads the system palette and saves it for DkRestorePalette. It then sets each entry's flags and
// loads the game's colours over them. DkLoadPalette writes only red, green and blue, so the flags
// set here survive. If the file fails to load, the system colours stay in place.
void SetUpPalette(DK_PALETTE_ENTRY* pPalette, const char* pszPaletteFile, int nLoadKind)
{
    HDC hdc = GetDC(nullptr);
    SetSystemPaletteUse(hdc, SYSPAL_NOSTATIC);
    GetSystemPaletteEntries(hdc, 0, 256, AsDD(pPalette));
    ReleaseDC(nullptr, hdc);
    std::memcpy(gaSystemPalette, pPalette, sizeof gaSystemPalette);
    for (int i = 0; i < 256; ++i)
    {
        // Full screen gives only entries 0 and 255 the 0x40 flags. Windowed gives them to the
        // first ten and the last ten entries.
        if (d2d->boFullScreen)
            pPalette[i].flags = (i == 0 || i == 255) ? 0x40 : 0x44;
        else
            pPalette[i].flags = (i < 10 || i > 245) ? 0x40 : 0x44;
    }
    if (!d2d->boFullScreen)
        pPalette[245].flags = 0;
    DkLoadPalette(pszPaletteFile, pPalette, nLoadKind);

    // The palette is attached to both surfaces, so a flip does not lose it. It is then also handed
    // to the image code through DkSetPalette.
    TRYDD(d2d->lpDD2->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256 | DDPCAPS_INITIALIZE,
                                    AsDD(pPalette), &d2d->lpDDPal, nullptr));
    if (d2d->lpDDPal == nullptr)
        return;
    if (d2d->PrimarySurface.lpSurface != nullptr)
        TRYDD(d2d->PrimarySurface.lpSurface->SetPalette(d2d->lpDDPal));
    if (d2d->BackSurface.lpSurface != nullptr)
        TRYDD(d2d->BackSurface.lpSurface->SetPalette(d2d->lpDDPal));
    TRYDD(d2d->lpDDPal->SetEntries(0, 0, 256, AsDD(pPalette)));
    std::memcpy(d2d->PrimarySurface.aPalette, pPalette, sizeof d2d->PrimarySurface.aPalette);
    DkSetPalette(pPalette);
}

} // namespace

DK_D2D* d2d = &gD2D;
BOOL gboFullScreen = TRUE;
int gnDisplayDestructorMark = -1;
// The renderer's first engine option; the quality-feature table reads it.
BOOL gboDkEngineOptionA = FALSE;

// Creates the game window over the whole screen from 0,0. Full screen shows it maximised with no
// cursor. Windowed keeps it hidden until InitialiseDirectDraw shows it. The window's destroy
// callback is registered before any display phase's callbacks.
BOOL InitGameWindow(HINSTANCE hInstance, HWND* phWnd, const char* pszClassName, WNDPROC pfnWndProc)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = pfnWndProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = pszClassName;
    DWORD dwStyle;
    if (gboFullScreen)
    {
        wc.hCursor = nullptr;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        dwStyle = WS_POPUP | WS_SYSMENU;
    }
    else
    {
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNCLIENT | CS_BYTEALIGNWINDOW;
        dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    }
    // Nothing is kept when registration fails, so there is nothing to undo.
    if (!RegisterClassA(&wc))
        return FALSE;
    std::snprintf(gszClassName, sizeof gszClassName, "%s", pszClassName);
    ghClassInstance = hInstance;

    HWND hWnd = CreateWindowExA(WS_EX_TOPMOST, pszClassName, pszClassName, dwStyle, 0, 0,
                                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                nullptr, nullptr, hInstance, nullptr);
    if (hWnd == nullptr)
    {
        DKREPORT("Horror, window create failed!");
        UnregisterClassA(gszClassName, ghClassInstance);
        return FALSE;
    }
    // The screen's size serves as the display size only when no mode has set one yet.
    if (d2d->nWidth == 0)
    {
        d2d->nWidth = GetSystemMetrics(SM_CXSCREEN);
        d2d->nHeight = GetSystemMetrics(SM_CYSCREEN);
    }

    ShowWindow(hWnd, gboFullScreen ? SW_SHOWMAXIMIZED : SW_HIDE);
    UpdateWindow(hWnd);
    SetFocus(hWnd);
    *phWnd = hWnd;
    gphWindow = phWnd;
    DkAddDestructor(WindowDestructor, "WindowDestructor");
    return TRUE;
}

// Clears both the caller's handle and the pointer to it. A second call therefore does nothing, and
// WM_PAINT sees a null ghWnd.
BOOL WindowDestructor(void)
{
    if (gphWindow != nullptr)
    {
        DestroyWindow(*gphWindow);
        *gphWindow = nullptr;
        gphWindow = nullptr;
        UnregisterClassA(gszClassName, ghClassInstance);
    }
    return TRUE;
}

void DkSetWindowedMode(void)
{
    gboFullScreen = FALSE;
}

void DkSetFullScreenMode(void)
{
    gboFullScreen = TRUE;
}

// Sets up one display phase. It chooses the device and a 8-bit or 16-bit mode, sets the mode,
// builds the surfaces and, at 8 bits, the palette. It then registers the phase's destroy
// callbacks. Any surface pointers left from before are cleared, so this must follow
// DkDestroyDisplay for the previous phase.
BOOL DkInitialiseDisplay(DK_PALETTE_ENTRY* pPalette, int nModeIndex, const char* pszPaletteFile,
                         uint32_t uFlags, int nLoadKind)
{
    DkClearAnimatedTextures();
    gbo3DReady = FALSE;
    // Hardware type 6 always gets an 8-bit display, whatever the caller asked for.
    if (gnHardwareType == 6)
        uFlags = DKID_8BIT;

    d2d->PrimarySurface.lpSurface = nullptr;
    d2d->BackSurface.lpSurface = nullptr;
    std::memset(d2d->apSurfaces, 0, sizeof d2d->apSurfaces);
    d2d->boVerticalBlankFailed = FALSE;

    DISPLAYCAPS caps;
    GetDisplayCapabilities(&caps, ghWnd);
    // A best device index out of the table's range falls back to device 0.
    uint32_t uDevice = caps.uBestDevice < DK_MAX_DISPLAY_DEVICES ? caps.uBestDevice : 0;
    if (uFlags & DKID_8BIT)
    {
        if (caps.aDevices[uDevice].nNum8BitModes == 0)
        {
            uDevice = 0;
            if (caps.aDevices[0].nNum8BitModes == 0)
                DKREPORT("No 8 bit mode!");
        }
        // The software device draws 8-bit displays.
        DK_DISPLAY_DEVICE& entry = caps.aDevices[uDevice];
        entry.nTextureMapping = 0;
        entry.nBilinear = 0;
        entry.nZBuffer = 0;
        entry.nTexturesInVideoMemory = 0;
        entry.nRating = 0;
        entry.nTexturesInSystemMemory = 1;
    }
    else if ((uFlags & DKID_16BIT) && caps.aDevices[uDevice].nNum16BitModes == 0)
    {
        DKREPORT("No 16 bit modes");
    }
    caps.uBestDevice = caps.uBestDevice2 = uDevice;

    InitialiseDirectDraw(&caps, uFlags);
    const DK_DISPLAY_DEVICE& entry = caps.aDevices[caps.uBestDevice];
    if (d2d->lpDD2 != nullptr)
        GetD3DInterface(entry);

    // 16 bits are used when the device maps textures into video memory with a Z buffer and has
    // 16-bit modes, or when the caller asks for them. The 8-bit path above clears these fields, so
    // it gets 8 bits unless DKID_16BIT is also set.
    bool use16 = (entry.nTextureMapping && entry.nZBuffer && entry.nTexturesInVideoMemory &&
                  entry.nNum16BitModes > 0) ||
                 (uFlags & DKID_16BIT);
    const int32_t* pModes = use16 ? entry.a16BitModes : entry.a8BitModes;
    int nCount = use16 ? entry.nNum16BitModes : entry.nNum8BitModes;
    // An index out of range takes the last mode. With 4 modes and index 9, the index becomes 3,
    // and the size is read from pModes[6] and pModes[7], since the modes are stored as width and
    // height pairs.
    if (nModeIndex < 0 || nModeIndex >= nCount)
        nModeIndex = nCount > 0 ? nCount - 1 : 0;
    d2d->nWidth = pModes[2 * nModeIndex];
    d2d->nHeight = pModes[2 * nModeIndex + 1];
    d2d->nBitsPerPixel = use16 ? 16 : 8;
    DkLog(DkFormatString("Setting display mode %dx%dx%d", (int)d2d->nWidth, (int)d2d->nHeight,
                         (int)d2d->nBitsPerPixel));
    if (d2d->boFullScreen && d2d->lpDD2 != nullptr)
        TRYDD(d2d->lpDD2->SetDisplayMode(static_cast<DWORD>(d2d->nWidth),
                                         static_cast<DWORD>(d2d->nHeight),
                                         static_cast<DWORD>(d2d->nBitsPerPixel), 0, 0));

    DkLog("Screen mode has just been set");
    if (d2d->lpDD2 != nullptr)
        DkCreatePrimarySurfaces();
    DkLog("Primary surface & back surface have been created");

    if (d2d->nBitsPerPixel == 8 && d2d->lpDD2 != nullptr)
        SetUpPalette(pPalette != nullptr ? pPalette : gaWorkPalette, pszPaletteFile, nLoadKind);

    // DirectDrawDestructor is registered before DestroyAllCreated2DSurfaces, so the created
    // surfaces go before the display's own. The mark lets DkDestroyDisplay tear down this phase
    // alone.
    gnDisplayDestructorMark = DkAddDestructor(DirectDrawDestructor, "DirectDrawDestructor");
    DkAddDestructor(DestroyAllCreated2DSurfaces, "DestroyAllCreated2DSurfaces");
    gnModeIndex = nModeIndex;
    return TRUE;
}

// Releases the palette, the Z buffer, then the back surface before the primary it may be attached
// to, then the 3D interfaces.
BOOL DirectDrawDestructor(void)
{
    if (d2d->nBitsPerPixel == 8 && d2d->lpDDPal != nullptr)
        DkReleaseTraced(d2d->lpDDPal, "d2d->lpDDPal", TRUE);
    if (d2d->ZBuffer.lpSurface != nullptr)
        DkReleaseTraced(d2d->ZBuffer.lpSurface, "d2d->ZBuffer.lpSurface", TRUE);
    DkReleaseTraced(d2d->BackSurface.lpSurface, "d2d->BackSurface.lpSurface", TRUE);
    DkReleaseTraced(d2d->PrimarySurface.lpSurface, "d2d->PrimarySurface.lpSurface", TRUE);
    // The 3D interfaces come from this DirectDraw object; until the 3D set-up's own destroy
    // callback lands, they go with it.
    if (d3d->lpD3D2 != nullptr)
        DkReleaseTraced(d3d->lpD3D2, "d3d->lpD3D2", TRUE);
    if (d3d->lpD3D != nullptr)
        DkReleaseTraced(d3d->lpD3D, "d3d->lpD3D", TRUE);
    gbo3DReady = FALSE;

    if (gnDevice < 0)
        DKREPORT("DirectDrawDestructor() : No device has been initialised");
    // The DirectDraw object is released only at program exit. Its level is put back to normal
    // first, so the desktop's display mode returns.
    if (gboDisplayTeardown && gnDevice >= 0)
    {
        if (d2d->lpDD2 != nullptr)
            d2d->lpDD2->SetCooperativeLevel(ghWnd, DDSCL_NORMAL);
        DkReleaseTraced(d2d->lpDD2, "d2d->lpDD2", TRUE);
        DkReleaseTraced(d2d->lpDD, "d2d->lpDD", TRUE);
        gnDevice = -1;
    }
    return TRUE;
}

void DkDestroyDisplay(void)
{
    // Without a display there is nothing of a phase to tear down; a mark of 0 here would take
    // the program-wide services with it.
    if (gnDisplayDestructorMark < 0)
        return;
    // Resetting the mark makes a second call do nothing.
    DkCallDestructors(gnDisplayDestructorMark);
    gnDisplayDestructorMark = -1;
}

void DkMarkDirectDrawForRelease(void)
{
    gboDisplayTeardown = TRUE;
}

// Full screen samples the back surface and flips, waiting until the flip is accepted. Windowed
// only waits for the vertical blank. After the first failure of that wait, it paces with
// DkWaitVgaRetrace until DkInitialiseDisplay clears the flag.
BOOL DkFlip(void)
{
    if (d2d->boFullScreen)
    {
        DkSampleBackSurface();
        if (d2d->PrimarySurface.lpSurface != nullptr)
            d2d->PrimarySurface.lpSurface->Flip(nullptr, DDFLIP_WAIT);
        return TRUE;
    }
    if (!d2d->boVerticalBlankFailed && d2d->lpDD2 != nullptr &&
        d2d->lpDD2->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr) == DD_OK)
        return TRUE;
    d2d->boVerticalBlankFailed = TRUE;
    DkWaitVgaRetrace();
    return TRUE;
}

BOOL DkFlipToGDISurface(void)
{
    if (d2d->lpDD2 == nullptr)
        return FALSE;
    return d2d->lpDD2->FlipToGDISurface() == DD_OK ? TRUE : FALSE;
}

int DkShowCursor(BOOL boShow)
{
    return ShowCursor(boShow);
}

void DkRestoreGameWindow(void)
{
    ShowWindow(ghWnd, gboFullScreen ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

void DkWaitAndFlip(void)
{
    // The wait is slept to its due time, so a still picture does not keep a core busy; the
    // counter has the last word, which keeps the spacing exact.
    if (const uint32_t uElapsed = CounterLow() - guLastFlip; uElapsed < DK_FLIP_SPACING)
    {
        // The remaining counter ticks are turned into nanoseconds, rounded up. Take a spacing of
        // 1000 ticks, 400 already elapsed and a counter at 1,000,000 Hz. The 600 ticks left give
        // (600 × 10^9 + 999,999) / 10^6 = 600,000 ns.
        const uint64_t uNs =
            (uint64_t{DK_FLIP_SPACING - uElapsed} * 1000000000u + DK_PERFORMANCE_FREQUENCY - 1) /
            DK_PERFORMANCE_FREQUENCY;
        TimeWaitUntilNs(TimeNowNs() + uNs);
    }
    while (CounterLow() - guLastFlip < DK_FLIP_SPACING)
    {
    }
    // The time is taken after the wait, before the flip, so the spacing is measured from one
    // release to the next.
    guLastFlip = CounterLow();
    DkFlip();
}

// Run when the application is reactivated. It restores each lost surface: the display's own, then
// each created one.
void DkRestoreSurfaces(void)
{
    if (d2d->lpDD2 == nullptr)
        return;
    DK_SURFACE* own[] = {&d2d->PrimarySurface, &d2d->BackSurface, &d2d->ZBuffer};
    for (DK_SURFACE* surface : own)
        if (surface->lpSurface != nullptr && surface->lpSurface->IsLost() == DDERR_SURFACELOST)
            surface->lpSurface->Restore();
    for (DK_SURFACE* surface : d2d->apSurfaces)
        if (surface != nullptr && surface->lpSurface != nullptr &&
            surface->lpSurface->IsLost() == DDERR_SURFACELOST)
            surface->lpSurface->Restore();
    // A hardware device's textures live in video memory, lost with the surfaces: load them
    // again from their system-memory copies.
    if (d3d->nHardwareDevice && DkGetHardwareType() != 2)
        for (DK_TEXTURE* pTexture : d3d->apTextures)
            if (pTexture != nullptr && pTexture->lpTexture != nullptr &&
                pTexture->lpTexture2 != nullptr)
                TRYD3D(pTexture->lpTexture->Load(pTexture->lpTexture2));
}

// A null pointer changes nothing. The copy is skipped when the caller passes aPalette itself,
// since memcpy onto its own buffer is not allowed. The copy feeds DkMatchColour and
// DkMakeDimRemap.
void DkSetPalette(const DK_PALETTE_ENTRY* pEntries)
{
    if (pEntries == nullptr)
        return;
    if (d2d->lpDDPal != nullptr)
        TRYDD(d2d->lpDDPal->SetEntries(0, 0, 256, reinterpret_cast<const PALETTEENTRY*>(pEntries)));
    if (pEntries != d2d->PrimarySurface.aPalette)
        std::memcpy(d2d->PrimarySurface.aPalette, pEntries, sizeof d2d->PrimarySurface.aPalette);
    DkSetImagePalette(pEntries);
}

void DkRestorePalette(void)
{
    if (d2d->nBitsPerPixel == 8 && d2d->lpDDPal != nullptr)
        TRYDD(d2d->lpDDPal->SetEntries(0, 0, 255, AsDD(gaSystemPalette)));
}

// Each entry takes 4 bytes, of which the fourth is ignored. The file's buffer is freed on every
// path once it has been loaded.
BOOL DkLoadPalette(const char* pszFileName, DK_PALETTE_ENTRY* pPalette, int nLoadKind)
{
    const uint8_t* file = static_cast<const uint8_t*>(DkMallocLoadFile(pszFileName, nLoadKind));
    if (file == nullptr)
    {
        DKREPORT("ERROR(DkLoadPalette): Unable to load palette file");
        return FALSE;
    }
    // 256 entries from byte 24: a shorter file is refused rather than read past its end.
    if (DkGetLastFileSize() < kPaletteFileSize || pPalette == nullptr)
    {
        DKREPORT("ERROR(DkLoadPalette): Unable to load palette file");
        DkHeapFree(const_cast<uint8_t*>(file));
        return FALSE;
    }
    for (int i = 0; i < 256; ++i)
    {
        const uint8_t* entry = file + kPaletteOffset + 4 * i;
        pPalette[i].red = entry[0];
        pPalette[i].green = entry[1];
        pPalette[i].blue = entry[2];
    }
    DkHeapFree(const_cast<uint8_t*>(file));
    return TRUE;
}

int DkGetHardwareType(void)
{
    return gnHardwareType;
}

void DkSetHardwareType(int nType)
{
    // Types above 7 become 6. Negative types are kept; DkCanUseFeature refuses them.
    gnHardwareType = nType > 7 ? 6 : nType;
}

int DkGetDisplayDevice(void)
{
    return gnDisplayDevice;
}

void DkSetDisplayDevice(int nDevice)
{
    gnDisplayDevice = nDevice;
}

int DkGetDisplayModeIndex(void)
{
    return gnModeIndex;
}

// Answers a feature from 0 to 3 from a table chosen by hardware type. Under 1 MiB of surface
// memory, or with a type or feature out of range, the answer is FALSE. "big" means more than 5
// MiB. Take type 1 with 4 MiB and the option off: feature 0 is TRUE, and features 1 to 3 are
// FALSE.
BOOL DkCanUseFeature(int nFeature)
{
    if (DkGetDeviceSurfaceMemory(gnDisplayDevice) < 1048576 || gnHardwareType > 7 ||
        gnHardwareType < 0 || nFeature > 3 || nFeature < 0)
        return FALSE;
    const BOOL big = DkGetDeviceSurfaceMemory(gnDisplayDevice) > 5242880;
    const BOOL option = gboDkEngineOptionA;
    const BOOL yes = TRUE;
    const BOOL no = FALSE;
    BOOL row[4];
    auto set = [&row](BOOL a, BOOL b, BOOL c, BOOL d)
    {
        row[0] = a;
        row[1] = b;
        row[2] = c;
        row[3] = d;
    };
    switch (gnHardwareType)
    {
        case 0:
        case 7:
            set(yes, yes, yes, big);
            break;
        case 1:
            set(yes, big || option, big || option, big);
            break;
        case 2:
            set(option, no, no, no);
            break;
        case 3:
        case 4:
            set(option, option, no, no);
            break;
        case 5:
            if (gboPowerVR && gnDisplayDevice == 0)
                set(option, option, no, no);
            else if (!gboDeviceTextureAlpha && gnDisplayDevice == 0)
                set(yes, yes, option, no);
            else
                set(yes, yes, yes, big);
            break;
        default: // 6
            set(yes, no, no, no);
            break;
    }
    return row[nFeature] ? TRUE : FALSE;
}

namespace
{
// With no DirectDraw object, both figures stay 0. Both are logged whichever one is returned.
int ReportVRAM(bool wantTotal)
{
    DWORD total = 0;
    DWORD free = 0;
    if (d2d->lpDD2 != nullptr)
    {
        DDSCAPS caps = {DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM};
        TRYDD(d2d->lpDD2->GetAvailableVidMem(&caps, &total, &free));
    }
    DkLog(DkFormatString("Reported Free VRAM (HW): %d bytes  %d K", (int)free, (int)(free / 1024)));
    DkLog(DkFormatString("Reported Total VRAM (HW): %d bytes  %d K", (int)total,
                         (int)(total / 1024)));
    return static_cast<int>(wantTotal ? total : free);
}
} // namespace

// Only the first four 16-bit modes count, and an index out of range takes the last of them. The
// display needs three 16-bit buffers: 640×480 gives 640 × 480 × 2 × 3 = 1,843,200 bytes. The
// textures need 2 bytes a texel, or 1 byte a texel plus 1024 bytes a palette when palettised. 100
// textures of 1,000,000 texels in all take 1,102,400 or 2,000,000 bytes.
BOOL DkEstimateVRAM(int nModeIndex)
{
    DISPLAYCAPS caps{};
    GetDisplayCapabilities(&caps, ghWnd);
    int nDevice = DkGetDisplayDevice();
    if (nDevice < 0 || nDevice >= DK_MAX_DISPLAY_DEVICES ||
        static_cast<uint32_t>(nDevice) >= caps.uNumDevices)
        nDevice = 0;
    const DK_DISPLAY_DEVICE& entry = caps.aDevices[nDevice];
    const int nCount = std::min<int>(entry.nNum16BitModes, 4);
    if (nCount <= 0)
    {
        DkLog("No 16 bit modes");
        return FALSE;
    }
    if (nModeIndex < 0 || nModeIndex >= nCount)
        nModeIndex = nCount - 1;
    const int64_t nWidth = entry.a16BitModes[2 * nModeIndex];
    const int64_t nHeight = entry.a16BitModes[2 * nModeIndex + 1];
    // The front and back buffers and the Z buffer, 16 bits a pixel each.
    const int64_t nDisplay = nWidth * nHeight * 2 * 3;
    // Every texture loaded: 16 bits a texel, or 8 with a palette of 256 entries when the device
    // takes palettised (compressed) textures.
    int64_t nTexels = 0;
    int64_t nTextures = 0;
    BOOL boCompressed = FALSE;
    if (d3d != nullptr)
    {
        boCompressed =
            d3d->pStandardTextureFormat != nullptr && d3d->pStandardTextureFormat->nPalettised != 0;
        for (const DK_TEXTURE* pTexture : d3d->apTextures)
        {
            if (pTexture == nullptr)
                continue;
            // The source surface's size is preferred over the device surface's. A texture with
            // neither is not counted.
            const DK_SURFACE* pSurface = pTexture->pSourceSurface != nullptr
                                             ? pTexture->pSourceSurface
                                             : pTexture->pDeviceSurface;
            if (pSurface == nullptr)
                continue;
            nTexels += static_cast<int64_t>(std::max<int16_t>(pSurface->rect.w, 0)) *
                       std::max<int16_t>(pSurface->rect.h, 0);
            ++nTextures;
        }
    }
    const int64_t nTextureBytes = boCompressed ? nTexels + nTextures * 256 * 4 : nTexels * 2;
    // A device whose textures have memory of their own reports a texture pool apart from the
    // display's.
    const int64_t nSurfaceMemory = DkGetDeviceSurfaceMemory(nDevice);
    const int64_t nTextureMemory = DkGetDeviceTextureMemory(nDevice);
    const bool boSplit = nTextureMemory != nSurfaceMemory;
    bool boFits;
    if (boSplit)
    {
        DkLog(boCompressed ? "SPLIT VRAM - COMPRESSED" : "SPLIT VRAM - NON COMPRESSED");
        DkLog(DkFormatString(
            "Display %dx%d : %lld of %lld bytes  Textures (%lld) : %lld of %lld bytes",
            static_cast<int>(nWidth), static_cast<int>(nHeight), static_cast<long long>(nDisplay),
            static_cast<long long>(nSurfaceMemory), static_cast<long long>(nTextures),
            static_cast<long long>(nTextureBytes), static_cast<long long>(nTextureMemory)));
        // Split memory must hold the display and the textures each in their own pool. Shared
        // memory must hold their sum.
        boFits = nDisplay <= nSurfaceMemory && nTextureBytes <= nTextureMemory;
    }
    else
    {
        DkLog(boCompressed ? "NON SPLIT VRAM - COMPRESSED" : "NON SPLIT VRAM - NON COMPRESSED");
        DkLog(DkFormatString("Display %dx%d : %lld bytes  Textures (%lld) : %lld bytes  Together "
                             ": %lld of %lld bytes",
                             static_cast<int>(nWidth), static_cast<int>(nHeight),
                             static_cast<long long>(nDisplay), static_cast<long long>(nTextures),
                             static_cast<long long>(nTextureBytes),
                             static_cast<long long>(nDisplay + nTextureBytes),
                             static_cast<long long>(nSurfaceMemory)));
        boFits = nDisplay + nTextureBytes <= nSurfaceMemory;
    }
    DkLog(boFits ? "The display and the textures fit" : "The display and the textures do not fit");
    return boFits ? TRUE : FALSE;
}

BOOL DkIsDisplayBGR(void)
{
    if (d2d == nullptr || d2d->nBitsPerPixel != 16 || d2d->PrimarySurface.lpSurface == nullptr)
        return FALSE;
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    if (!TRYDD(d2d->PrimarySurface.lpSurface->GetPixelFormat(&pf)))
        return FALSE;
    // True only for a 16-bit RGB format whose blue mask sits above its red one, as in a 5-6-5
    // layout with blue at 0xF800 and red at 0x001F.
    return (pf.dwFlags & DDPF_RGB) && pf.dwBBitMask > pf.dwRBitMask ? TRUE : FALSE;
}

int DkReportFreeVRAM(void)
{
    return ReportVRAM(false);
}

int DkReportTotalVRAM(void)
{
    return ReportVRAM(true);
}

// Finds the nearest entry by the sum of the absolute channel differences. A tie keeps the lowest
// index, because the test is strict.
int DkMatchColour(int nRed, int nGreen, int nBlue)
{
    const DK_PALETTE_ENTRY* palette = d2d->PrimarySurface.aPalette;
    int best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < 256; ++i)
    {
        int distance = std::abs(nRed - palette[i].red) + std::abs(nGreen - palette[i].green) +
                       std::abs(nBlue - palette[i].blue);
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Builds a table that sends each entry to the nearest match for its colour scaled by the
// percentage. At 50%, an entry of 200, 100, 40 is matched against 100, 50, 20.
void DkMakeDimRemap(int nPercent, uint8_t* pRemap)
{
    if (nPercent < 0 || nPercent > 100 || pRemap == nullptr)
    {
        DkTryBoolFailed(nullptr, __LINE__, __FILE__);
        return;
    }
    const DK_PALETTE_ENTRY* palette = d2d->PrimarySurface.aPalette;
    for (int i = 0; i < 256; ++i)
        pRemap[i] = static_cast<uint8_t>(DkMatchColour(palette[i].red * nPercent / 100,
                                                       palette[i].green * nPercent / 100,
                                                       palette[i].blue * nPercent / 100));
}

// Fills the 768 bytes with zeros, when given a buffer.
void DkReadVgaPalette(unsigned char* pPalette)
{
    if (pPalette != nullptr)
        std::memset(pPalette, 0, 768);
}

void DkWriteVgaPalette(const unsigned char*) {}

void DkSetVgaPaletteEntry(int, int, int, int) {}

void DkBlackVgaPalette(void) {}

// Sleeps until just past the next 60 Hz boundary of the monotonic clock. A frame is 16,666,666 ns.
// At 40,000,000 ns the next boundary is 49,999,998, 9,999,998 ns away, so the sleep is 9 + 1 = 10
// ms.
void DkWaitVgaRetrace(void)
{
    // The start of the next 60 Hz frame of the monotonic clock.
    const uint64_t frame = 1000000000ull / 60;
    uint64_t now = TimeNowNs();
    uint64_t next = (now / frame + 1) * frame;
    // The added millisecond makes up for the division rounding down, so the wake comes after the
    // boundary.
    Sleep(static_cast<DWORD>((next - now) / 1000000 + 1));
}
