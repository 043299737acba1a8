/*
 * Tests the DirectDraw layer through its COM-style interfaces: display enumeration and modes,
 * surface creation rules and pitches, locking, colour fills, stretched and colour-keyed blits,
 * lost surfaces, reference counts, palettes, video-memory accounting and the vertical-blank wait.
 * Pixels are read and written only through Lock, with ReadPixels and WritePixels. DdTest owns a
 * DirectDraw object and every surface made through Make; it resets the mode and memory hooks and
 * the environment around each test and checks that nothing is left live. Presenting is checked in
 * the DEZOR_CAPTURE PNG files and, in DdWindowTest, by reading the SDL window back and comparing
 * DdPresentInfoForTests counters before and after a flip.
 */
#include "platform/ddraw/ddraw.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ddraw/ddraw_internal.h"
#include "platform/png/png.h"
#include "platform/time/time.h"
#include "platform/win/input_script.h"
#include "platform/win/win.h"
#include "tests/support/test_env.h"

namespace
{

// SetDisplayMode needs both flags; DDSCL_NORMAL alone is refused with DDERR_NOEXCLUSIVEMODE.
constexpr DWORD kExclusive = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;

// An RGB format from a bit count and masks. A non-zero alpha mask also sets DDPF_ALPHAPIXELS, as
// the 4:4:4:4 case with alpha 0xF000 needs.
DDPIXELFORMAT Rgb(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a = 0)
{
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB | (a != 0 ? DDPF_ALPHAPIXELS : 0);
    pf.dwRGBBitCount = bits;
    pf.dwRBitMask = r;
    pf.dwGBitMask = g;
    pf.dwBBitMask = b;
    pf.dwRGBAlphaBitMask = a;
    return pf;
}

// A palette-indexed format: the flag picks the index size, and the colour masks stay zero.
DDPIXELFORMAT Indexed(DWORD flag, DWORD bits)
{
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB | flag;
    pf.dwRGBBitCount = bits;
    return pf;
}

const DDPIXELFORMAT kPal8 = Indexed(DDPF_PALETTEINDEXED8, 8);
const DDPIXELFORMAT k565 = Rgb(16, 0xF800, 0x07E0, 0x001F);

// An offscreen surface description. With pf null, DDSD_PIXELFORMAT is left out, so the surface
// takes the display's format; extra caps are ORed onto DDSCAPS_OFFSCREENPLAIN.
DDSURFACEDESC PlainDesc(DWORD width, DWORD height, const DDPIXELFORMAT* pf, DWORD caps = 0)
{
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (pf != nullptr ? DDSD_PIXELFORMAT : 0);
    d.dwWidth = width;
    d.dwHeight = height;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | caps;
    if (pf != nullptr)
        d.ddpfPixelFormat = *pf;
    return d;
}

// A primary flip chain with one back buffer and no size, so the surfaces take the current display
// mode's size and format.
DDSURFACEDESC ChainDesc()
{
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.dwBackBufferCount = 1;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    return d;
}

// Whole-surface pixel access through Lock, so every read and write goes the engine's way.
std::vector<DWORD> ReadPixels(IDirectDrawSurface* s)
{
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Bytes per pixel from the locked format: 1, 2 or 3 for the formats these tests make.
    DWORD bpp = d.ddpfPixelFormat.dwRGBBitCount / 8;
    std::vector<DWORD> out;
    for (DWORD y = 0; y < d.dwHeight; ++y)
        for (DWORD x = 0; x < d.dwWidth; ++x)
        {
            DWORD v = 0;
            // Each pixel fills the low bytes of a DWORD, which on a little-endian host is its
            // value. Rows start lPitch bytes apart, which can exceed width times bpp.
            std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bpp, bpp);
            out.push_back(v);
        }
    s->Unlock(nullptr);
    return out;
}

void WritePixels(IDirectDrawSurface* s, const std::vector<DWORD>& values)
{
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    DWORD bpp = d.ddpfPixelFormat.dwRGBBitCount / 8;
    // values must hold exactly width by height pixels, row after row, with no padding.
    ASSERT_EQ(values.size(), d.dwWidth * d.dwHeight);
    for (DWORD y = 0; y < d.dwHeight; ++y)
        for (DWORD x = 0; x < d.dwWidth; ++x)
            std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bpp,
                        &values[y * d.dwWidth + x], bpp);
    s->Unlock(nullptr);
}

class DdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Default mode list, and video memory taken from the environment or the 32 MB default; the
        // variables are cleared so an earlier test's setting cannot leak in.
        DdSetModesForTests(nullptr, 0, 0);
        DdSetVideoMemory(0);
        unsetenv("DEZOR_VIDEO_MEMORY");
        unsetenv("DEZOR_CAPTURE");
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd_, nullptr), DD_OK);
    }

    void TearDown() override
    {
        // Surfaces are released before the DirectDraw object, which stays alive while surfaces
        // hold it.
        for (IDirectDrawSurface* s : surfaces_)
            s->Release();
        if (dd_ != nullptr)
            dd_->Release();
        DdSetModesForTests(nullptr, 0, 0);
        DdSetVideoMemory(0);
        unsetenv("DEZOR_CAPTURE");
        EXPECT_EQ(DdLiveObjects(), 0) << "objects leaked";
    }

    // A surface released by the fixture.
    IDirectDrawSurface* Make(DDSURFACEDESC d)
    {
        // Only a created surface is recorded; on failure s stays null and the EXPECT reports it.
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DD_OK);
        if (s != nullptr)
            surfaces_.push_back(s);
        return s;
    }

    IDirectDrawSurface* Make(DWORD width, DWORD height, const DDPIXELFORMAT& pf)
    {
        return Make(PlainDesc(width, height, &pf));
    }

    void SetMode(DWORD width, DWORD height, DWORD bits)
    {
        static char fakeWindow;
        // Exclusive full-screen comes first, because SetDisplayMode refuses without it.
        ASSERT_EQ(dd_->SetCooperativeLevel(reinterpret_cast<HWND>(&fakeWindow), kExclusive), DD_OK);
        ASSERT_EQ(dd_->SetDisplayMode(width, height, bits, 0, 0), DD_OK);
    }

    IDirectDraw2* dd_ = nullptr;
    std::vector<IDirectDrawSurface*> surfaces_;
};

// Displays and modes.

TEST(DdEnumerate, OffersOneDisplayDevice)
{
    // guid starts as a non-null pointer so the test can see the callback was given null, the GUID
    // of the primary display.
    struct Seen
    {
        int calls = 0;
        GUID* guid = reinterpret_cast<GUID*>(1);
        std::string description, name;
    } seen;
    // Returns TRUE to ask for more; the single call shows there is only one device to give.
    auto callback = [](GUID* guid, LPSTR description, LPSTR name, LPVOID context) -> BOOL
    {
        auto* s = static_cast<Seen*>(context);
        ++s->calls;
        s->guid = guid;
        s->description = description;
        s->name = name;
        return TRUE;
    };
    ASSERT_EQ(DirectDrawEnumerateA(callback, &seen), DD_OK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.guid, nullptr);
    EXPECT_EQ(seen.description, "Display");
    EXPECT_EQ(seen.name, "display");
}

// stopAfter defaults high enough that no shown list reaches it, so nothing is cancelled unless a
// test lowers it.
struct ModeSeen
{
    std::vector<DDSURFACEDESC> modes;
    int stopAfter = 1000;
};

// Cancels once the number of collected modes reaches stopAfter; with stopAfter 1 the first mode
// both is kept and ends the walk.
HRESULT CollectMode(DDSURFACEDESC* d, LPVOID context)
{
    auto* seen = static_cast<ModeSeen*>(context);
    seen->modes.push_back(*d);
    return static_cast<int>(seen->modes.size()) >= seen->stopAfter ? DDENUMRET_CANCEL
                                                                   : DDENUMRET_OK;
}

TEST_F(DdTest, EnumeratesTheDefaultModesWithTheirFormats)
{
    ModeSeen seen;
    ASSERT_EQ(dd_->EnumDisplayModes(0, nullptr, &seen, CollectMode), DD_OK);
    // Four sizes, smallest first, each offered in 8 bits and then in 16.
    const DdMode expected[] = {{320, 240, 8}, {320, 240, 16}, {512, 384, 8}, {512, 384, 16},
                               {640, 480, 8}, {640, 480, 16}, {800, 600, 8}, {800, 600, 16}};
    ASSERT_EQ(seen.modes.size(), std::size(expected));
    for (size_t i = 0; i < seen.modes.size(); ++i)
    {
        const DDSURFACEDESC& d = seen.modes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(d.dwWidth, expected[i].width);
        EXPECT_EQ(d.dwHeight, expected[i].height);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, expected[i].bits);
        // Mode pitches are unpadded: 320 by 16 bits gives 640 bytes, and 800 by 8 bits gives 800.
        EXPECT_EQ(d.lPitch, static_cast<LONG>(expected[i].width * expected[i].bits / 8));
        if (expected[i].bits == 8)
        {
            EXPECT_TRUE(d.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8);
        }
        else
        {
            EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, 0xF800u);
            EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, 0x07E0u);
            EXPECT_EQ(d.ddpfPixelFormat.dwBBitMask, 0x001Fu);
        }
    }
}

TEST_F(DdTest, TestHookSetsTheModesAnd555AndCancelStops)
{
    const DdMode modes[] = {{400, 300, 16}, {1024, 768, 8}};
    // A green mask of 0x03E0 makes the 16-bit modes 5:5:5, so red becomes 0x7C00 and blue stays
    // 0x001F.
    DdSetModesForTests(modes, 2, 0x03E0);
    ModeSeen seen;
    dd_->EnumDisplayModes(0, nullptr, &seen, CollectMode);
    ASSERT_EQ(seen.modes.size(), 2u);
    EXPECT_EQ(seen.modes[0].dwWidth, 400u);
    EXPECT_EQ(seen.modes[0].ddpfPixelFormat.dwRBitMask, 0x7C00u);
    EXPECT_EQ(seen.modes[0].ddpfPixelFormat.dwGBitMask, 0x03E0u);
    EXPECT_EQ(seen.modes[0].ddpfPixelFormat.dwBBitMask, 0x001Fu);
    EXPECT_EQ(seen.modes[1].dwWidth, 1024u);

    ModeSeen first;
    // Cancelling on the first mode leaves only that one collected.
    first.stopAfter = 1;
    dd_->EnumDisplayModes(0, nullptr, &first, CollectMode);
    EXPECT_EQ(first.modes.size(), 1u);

    // The primary of a 5:5:5 mode has those masks.
    SetMode(400, 300, 16);
    // No size given; the chain takes the 400x300 mode and its 5:5:5 format.
    DDSURFACEDESC d = ChainDesc();
    IDirectDrawSurface* primary = Make(d);
    DDPIXELFORMAT pf{};
    primary->GetPixelFormat(&pf);
    EXPECT_EQ(pf.dwRBitMask, 0x7C00u);
}

TEST_F(DdTest, DisplayModeNeedsExclusiveFullScreenAndAListedMode)
{
    char window;
    HWND hWnd = reinterpret_cast<HWND>(&window);
    // Refused before any cooperative level is set at all.
    EXPECT_EQ(dd_->SetDisplayMode(640, 480, 8, 0, 0), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd_->SetCooperativeLevel(hWnd, DDSCL_NORMAL), DD_OK);
    EXPECT_EQ(dd_->SetDisplayMode(640, 480, 8, 0, 0), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd_->SetCooperativeLevel(hWnd, kExclusive), DD_OK);
    // 640x400 is not a listed size and 32 bits is not a listed depth; only listed modes are
    // accepted.
    EXPECT_EQ(dd_->SetDisplayMode(640, 400, 8, 0, 0), DDERR_INVALIDMODE);
    EXPECT_EQ(dd_->SetDisplayMode(640, 480, 32, 0, 0), DDERR_INVALIDMODE);
    ASSERT_EQ(dd_->SetDisplayMode(512, 384, 8, 0, 0), DD_OK);

    DDSURFACEDESC mode{};
    ASSERT_EQ(dd_->GetDisplayMode(&mode), DD_OK);
    EXPECT_EQ(mode.dwWidth, 512u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 8u);

    // The primary takes the mode's size and format.
    IDirectDrawSurface* primary = Make(ChainDesc());
    DDSURFACEDESC d{};
    primary->GetSurfaceDesc(&d);
    EXPECT_EQ(d.dwWidth, 512u);
    EXPECT_EQ(d.dwHeight, 384u);
    EXPECT_TRUE(d.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8);
}

// Surfaces.

TEST_F(DdTest, CreatesEachFormatWithRowsRoundedToFourBytes)
{
    struct Case
    {
        const char* name;
        DDPIXELFORMAT pf;
        LONG pitch; // of a 5-pixel row
    };
    // The pitch of a 5-pixel row is its bytes rounded up to a multiple of four: 5 bytes gives 8,
    // 10 gives 12, and 15 (24-bit) gives 16.
    const Case cases[] = {
        {"8-bit palettised", kPal8, 8},
        {"5:5:5", Rgb(16, 0x7C00, 0x03E0, 0x001F), 12},
        {"5:6:5", k565, 12},
        {"4:4:4:4", Rgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000), 12},
        {"3:3:2 + 8-bit alpha", Rgb(16, 0x00E0, 0x001C, 0x0003, 0xFF00), 12},
        {"8:8:8", Rgb(24, 0xFF0000, 0x00FF00, 0x0000FF), 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        IDirectDrawSurface* s = Make(5, 3, c.pf);
        ASSERT_NE(s, nullptr);
        DDSURFACEDESC d{};
        s->GetSurfaceDesc(&d);
        EXPECT_EQ(d.lPitch, c.pitch);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, c.pf.dwRGBBitCount);
        EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, c.pf.dwRBitMask);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, c.pf.dwRGBAlphaBitMask);
        // A surface asked for with no memory cap is reported as being in system memory.
        EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
    }

    // Without a pixel format a surface takes the display's: 5:6:5 before any mode is set.
    IDirectDrawSurface* plain = Make(PlainDesc(4, 4, nullptr));
    // Before SetDisplayMode, the display's format is 5:6:5, so the green mask reads 0x07E0.
    DDPIXELFORMAT pf{};
    plain->GetPixelFormat(&pf);
    EXPECT_EQ(pf.dwGBitMask, 0x07E0u);

    // The depth is given through dwZBufferBitDepth rather than a pixel format; GetPixelFormat then
    // reports it as a DDPF_ZBUFFER format of that depth.
    DDSURFACEDESC z{};
    z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
    z.dwWidth = 5;
    z.dwHeight = 3;
    z.dwZBufferBitDepth = 16;
    z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
    IDirectDrawSurface* zs = Make(z);
    zs->GetPixelFormat(&pf);
    EXPECT_TRUE(pf.dwFlags & DDPF_ZBUFFER);
    EXPECT_EQ(pf.dwZBufferBitDepth, 16u);
}

TEST_F(DdTest, RefusesBadDescriptions)
{
    struct Case
    {
        const char* name;
        DDSURFACEDESC desc;
        HRESULT expected;
    };
    // 4-bit palettised, 16-bit masks other than the accepted layouts, and 32-bit RGB are all
    // refused, as is a 24-bit Z buffer.
    DDPIXELFORMAT pal4 = Indexed(DDPF_PALETTEINDEXED4, 4);
    DDPIXELFORMAT oddMasks = Rgb(16, 0xF000, 0x0FF0, 0x000F);
    DDPIXELFORMAT rgb32 = Rgb(32, 0xFF0000, 0xFF00, 0xFF);
    DDSURFACEDESC noCaps = PlainDesc(4, 4, &kPal8);
    noCaps.dwFlags &= ~DDSD_CAPS;
    DDSURFACEDESC noWidth = PlainDesc(4, 4, &kPal8);
    noWidth.dwFlags &= ~DDSD_WIDTH;
    DDSURFACEDESC zeroHeight = PlainDesc(4, 0, &kPal8);
    DDSURFACEDESC z24 = PlainDesc(4, 4, nullptr, DDSCAPS_ZBUFFER);
    z24.dwFlags |= DDSD_ZBUFFERBITDEPTH;
    z24.dwZBufferBitDepth = 24;
    DDSURFACEDESC primaryWithoutCount = ChainDesc();
    primaryWithoutCount.dwFlags &= ~DDSD_BACKBUFFERCOUNT;
    // Missing caps or width, a zero height, or a flip chain without DDSD_BACKBUFFERCOUNT are
    // parameter errors; unsupported formats are format errors.
    const Case cases[] = {
        {"4-bit palettised", PlainDesc(4, 4, &pal4), DDERR_INVALIDPIXELFORMAT},
        {"unknown 16-bit masks", PlainDesc(4, 4, &oddMasks), DDERR_INVALIDPIXELFORMAT},
        {"32-bit", PlainDesc(4, 4, &rgb32), DDERR_INVALIDPIXELFORMAT},
        {"no caps", noCaps, DDERR_INVALIDPARAMS},
        {"no width", noWidth, DDERR_INVALIDPARAMS},
        {"zero height", zeroHeight, DDERR_INVALIDPARAMS},
        {"24-bit Z", z24, DDERR_INVALIDPIXELFORMAT},
        {"flip chain without a count", primaryWithoutCount, DDERR_INVALIDPARAMS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DDSURFACEDESC d = c.desc;
        // Starts non-null so the test can see each refusal clear the out pointer.
        IDirectDrawSurface* s = reinterpret_cast<IDirectDrawSurface*>(1);
        EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), c.expected);
        EXPECT_EQ(s, nullptr);
    }
}

TEST_F(DdTest, PrimaryFlipChainAndItsRules)
{
    SetMode(320, 240, 16);
    IDirectDrawSurface* primary = Make(ChainDesc());
    ASSERT_NE(primary, nullptr);

    DDSCAPS backCaps{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&backCaps, &back), DD_OK);
    // Kept in surfaces_ so the fixture drops the reference GetAttachedSurface added.
    surfaces_.push_back(back); // GetAttachedSurface adds a reference
    DDSURFACEDESC d{};
    back->GetSurfaceDesc(&d);
    EXPECT_EQ(d.dwWidth, 320u);
    EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_BACKBUFFER);
    EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_3DDEVICE);

    DDSURFACEDESC second = ChainDesc();
    IDirectDrawSurface* other = nullptr;
    // Only one primary may live at a time; a second one is refused while the first exists.
    EXPECT_EQ(dd_->CreateSurface(&second, &other, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);

    // Only the primary of a chain flips.
    IDirectDrawSurface* plain = Make(8, 8, k565);
    EXPECT_EQ(plain->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
    // Neither a plain surface nor the back buffer of a chain can flip.
    EXPECT_EQ(back->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
    IDirectDrawSurface* none = nullptr;
    EXPECT_EQ(plain->GetAttachedSurface(&backCaps, &none), DDERR_NOTFOUND);

    // A Z buffer of the back buffer's size attaches to it.
    DDSURFACEDESC z = PlainDesc(320, 240, nullptr, DDSCAPS_ZBUFFER);
    z.dwFlags |= DDSD_ZBUFFERBITDEPTH;
    z.dwZBufferBitDepth = 16;
    IDirectDrawSurface* zs = Make(z);
    // A colour surface cannot attach as a Z buffer; the one with DDSCAPS_ZBUFFER can.
    EXPECT_EQ(back->AddAttachedSurface(plain), DDERR_INVALIDCAPS);
    ASSERT_EQ(back->AddAttachedSurface(zs), DD_OK);
    DDSCAPS zCaps{DDSCAPS_ZBUFFER};
    IDirectDrawSurface* found = nullptr;
    ASSERT_EQ(back->GetAttachedSurface(&zCaps, &found), DD_OK);
    EXPECT_EQ(found, zs);
    // GetAttachedSurface added a reference, which is dropped here.
    found->Release();
}

TEST_F(DdTest, FlipShowsTheBackBufferAndCountsAFrame)
{
    SetMode(320, 240, 8);
    IDirectDrawSurface* primary = Make(ChainDesc());
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    surfaces_.push_back(back);

    // Primary and back buffer are filled with different values so that the swap shows.
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 7;
    ASSERT_EQ(primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    fx.dwFillColor = 42;
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);

    int frames = DdFramesPresented();
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(DdFramesPresented(), frames + 1);
    // The flip exchanges the two: the primary now holds the back buffer's 42, and the back buffer
    // holds the old 7.
    EXPECT_EQ(ReadPixels(primary)[0], 42u);
    EXPECT_EQ(ReadPixels(back)[0], 7u);
}

TEST_F(DdTest, BltToASinglePrimaryPresentsIt)
{
    // A lone primary without DDSCAPS_FLIP, so it has no back buffer.
    DDSURFACEDESC d{};
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* primary = Make(d);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    int frames = DdFramesPresented();
    ASSERT_EQ(primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(DdFramesPresented(), frames + 1);
    // Having no back buffer, the lone primary is not flippable; a blit to it is what presents.
    EXPECT_EQ(primary->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
}

TEST_F(DdTest, LockGivesPitchAndTheRectanglesFirstPixelAndHoldsTheSurface)
{
    IDirectDrawSurface* s = Make(6, 4, k565);
    IDirectDrawSurface* src = Make(6, 4, k565);
    DDSURFACEDESC whole{};
    ASSERT_EQ(s->Lock(nullptr, &whole, DDLOCK_WAIT, nullptr), DD_OK);
    // Six 5:6:5 pixels take 12 bytes, already a multiple of four, so the row has no padding.
    EXPECT_EQ(whole.lPitch, 12);
    EXPECT_EQ(whole.dwWidth, 6u);
    uint8_t* base = static_cast<uint8_t*>(whole.lpSurface);

    // While locked: no second lock, no blit, no DC.
    DDSURFACEDESC again{};
    // While the lock is held, a blit with the surface as either destination or source is refused,
    // and so is GetDC.
    EXPECT_EQ(s->Lock(nullptr, &again, 0, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->BltFast(0, 0, src, nullptr, 0), DDERR_SURFACEBUSY);
    EXPECT_EQ(src->BltFast(0, 0, s, nullptr, 0), DDERR_SURFACEBUSY);
    HDC hdc = nullptr;
    EXPECT_NE(s->GetDC(&hdc), DD_OK);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    // Unlocking a surface that is not locked is refused.
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);

    RECT r{2, 1, 5, 3};
    DDSURFACEDESC part{};
    ASSERT_EQ(s->Lock(&r, &part, DDLOCK_WAIT, nullptr), DD_OK);
    // The rectangle's first pixel is one row and two pixels in: base + 1*12 + 2*2 = base + 16
    // bytes.
    EXPECT_EQ(static_cast<uint8_t*>(part.lpSurface), base + 1 * 12 + 2 * 2);
    s->Unlock(nullptr);

    RECT outside{4, 0, 7, 1};
    // The right edge 7 is past the 6-pixel width, so the lock is refused.
    EXPECT_EQ(s->Lock(&outside, &part, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
}

TEST_F(DdTest, ColourFillCoversTheRectangleOrTheWholeSurface)
{
    IDirectDrawSurface* s = Make(4, 3, k565);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x1234;
    ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    // Without a rectangle the fill covers all 4x3 = 12 pixels.
    EXPECT_EQ(ReadPixels(s), std::vector<DWORD>(12, 0x1234));

    RECT r{1, 1, 3, 3};
    fx.dwFillColor = 0xF800;
    ASSERT_EQ(s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    const DWORD a = 0x1234, b = 0xF800;
    // The rectangle {1,1,3,3} covers columns 1 and 2 of rows 1 and 2; in the row-major 4x3 list
    // those are indices 5, 6, 9 and 10.
    EXPECT_EQ(ReadPixels(s), (std::vector<DWORD>{a, a, a, a, a, b, b, a, a, b, b, a}));
}

TEST_F(DdTest, BltStretchesWithNearestPixelsAndBltFastCopiesAtAPoint)
{
    IDirectDrawSurface* src = Make(2, 2, kPal8);
    WritePixels(src, {1, 2, 3, 4});

    IDirectDrawSurface* big = Make(4, 4, kPal8);
    // 2x2 onto 4x4: each source pixel covers a 2x2 block.
    ASSERT_EQ(big->Blt(nullptr, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(ReadPixels(big),
              (std::vector<DWORD>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));

    // 4 -> 3 across: each destination pixel takes the source pixel under its centre.
    IDirectDrawSurface* row = Make(4, 1, kPal8);
    WritePixels(row, {10, 20, 30, 40});
    IDirectDrawSurface* narrow = Make(3, 1, kPal8);
    ASSERT_EQ(narrow->Blt(nullptr, row, nullptr, 0, nullptr), DD_OK);
    // Destination pixel x takes source (2x+1)*4/(2*3): x=0 gives 4/6=0, i.e. 10; x=1 gives 12/6=2,
    // i.e. 30; x=2 gives 20/6=3, i.e. 40.
    EXPECT_EQ(ReadPixels(narrow), (std::vector<DWORD>{10, 30, 40}));

    IDirectDrawSurface* dst = Make(4, 3, kPal8);
    RECT part{0, 0, 2, 1};
    // The first row of src, pixels 1 and 2, lands at column 1 of row 2, which are indices 9 and 10
    // of the 4x3 list.
    ASSERT_EQ(dst->BltFast(1, 2, src, &part, DDBLTFAST_NOCOLORKEY), DD_OK);
    EXPECT_EQ(ReadPixels(dst), (std::vector<DWORD>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0}));

    // Overlapping copy within one surface reads the source as it was.
    RECT from{0, 0, 3, 1}, to{1, 0, 4, 1};
    // Columns 0..2 are moved right by one within the same row; a plain left-to-right copy in place
    // would have made every pixel 10.
    ASSERT_EQ(row->Blt(&to, row, &from, 0, nullptr), DD_OK);
    EXPECT_EQ(ReadPixels(row), (std::vector<DWORD>{10, 10, 20, 30}));
}

TEST_F(DdTest, SourceColourKeySkipsPixelsInItsRange)
{
    IDirectDrawSurface* src = Make(6, 1, k565);
    WritePixels(src, {2, 3, 4, 5, 6, 0x7777});
    DDCOLORKEY got{};
    // Asking for a key before any is set gives DDERR_NOCOLORKEY.
    EXPECT_EQ(src->GetColorKey(DDCKEY_SRCBLT, &got), DDERR_NOCOLORKEY);
    // The key is an inclusive range, low 3 to high 5.
    DDCOLORKEY key{3, 5};
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    ASSERT_EQ(src->GetColorKey(DDCKEY_SRCBLT, &got), DD_OK);
    EXPECT_EQ(got.dwColorSpaceHighValue, 5u);

    const DWORD bg = 0x1111;
    // 3, 4 and 5 lie in the key's range, so those three pixels keep the background.
    const std::vector<DWORD> keyed{2, bg, bg, bg, 6, 0x7777};
    IDirectDrawSurface* viaBlt = Make(6, 1, k565);
    WritePixels(viaBlt, std::vector<DWORD>(6, bg));
    ASSERT_EQ(viaBlt->Blt(nullptr, src, nullptr, DDBLT_KEYSRC, nullptr), DD_OK);
    EXPECT_EQ(ReadPixels(viaBlt), keyed);

    IDirectDrawSurface* viaFast = Make(6, 1, k565);
    WritePixels(viaFast, std::vector<DWORD>(6, bg));
    ASSERT_EQ(viaFast->BltFast(0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
    EXPECT_EQ(ReadPixels(viaFast), keyed);

    // Without the key flag everything is copied.
    ASSERT_EQ(viaFast->BltFast(0, 0, src, nullptr, 0), DD_OK);
    // The unkeyed copy overwrites the three background pixels too.
    EXPECT_EQ(ReadPixels(viaFast), (std::vector<DWORD>{2, 3, 4, 5, 6, 0x7777}));
}

// Keyed 16-bit rows of every length, with keys on both sides of 0x8000, as one blit and
// stretched: each pixel is copied unless its value lies in the key's range.
TEST_F(DdTest, KeyedBlitsOfLongRowsSkipExactlyTheKeyedValues)
{
    constexpr DWORD kWide = 21; // two blocks of eight and a tail
    std::vector<DWORD> values;
    for (DWORD x = 0; x < kWide; ++x)
        values.push_back((x * 0x1F3Du + 0x7FF0u) & 0xFFFF);
    values[3] = 0x8000;
    values[4] = 0x7FFF;
    values[9] = 0xFFFF;
    values[10] = 0;
    const DWORD bg = 0x1111;
    // A small range, one straddling 0x8000, one reaching 0xFFFF, a range of the single value 0,
    // and the whole range, which keys every pixel and leaves the background untouched.
    const DDCOLORKEY keys[] = {{3, 5}, {0x7FFF, 0x8001}, {0xF000, 0xFFFF}, {0, 0}, {0, 0xFFFF}};
    for (const DDCOLORKEY& key : keys)
        for (DWORD width : {kWide, kWide - 13, kWide + 5})
        {
            SCOPED_TRACE(testing::Message()
                         << std::hex << key.dwColorSpaceLowValue << ".."
                         << key.dwColorSpaceHighValue << std::dec << " into " << width);
            IDirectDrawSurface* src = Make(kWide, 1, k565);
            WritePixels(src, values);
            DDCOLORKEY k = key;
            ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &k), DD_OK);
            IDirectDrawSurface* dst = Make(width, 1, k565);
            WritePixels(dst, std::vector<DWORD>(width, bg));
            ASSERT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_KEYSRC, nullptr), DD_OK);
            std::vector<DWORD> expected;
            for (DWORD x = 0; x < width; ++x)
            {
                // The nearest source pixel, as the stretch picks it: for width 8, x=0 gives
                // 21/16=1 and x=7 gives 315/16=19.
                const DWORD v = values[(2 * x + 1) * kWide / (2 * width)];
                expected.push_back(
                    v >= key.dwColorSpaceLowValue && v <= key.dwColorSpaceHighValue ? bg : v);
            }
            EXPECT_EQ(ReadPixels(dst), expected);
        }
}

TEST_F(DdTest, RefusesRectanglesOutsideASurfaceAndDrawsNothing)
{
    IDirectDrawSurface* src = Make(4, 4, kPal8);
    WritePixels(src, std::vector<DWORD>(16, 9));
    IDirectDrawSurface* dst = Make(4, 4, kPal8);
    IDirectDrawSurface* wide = Make(4, 4, k565);
    struct Case
    {
        const char* name;
        RECT dest;
        RECT source;
        bool badDest;
    };
    const RECT ok{0, 0, 2, 2};
    // Bad destination rectangles are also tried as colour fills; bad source ones need a source, so
    // they are tried only as blits.
    const Case cases[] = {
        {"dest past the right", {3, 0, 5, 2}, ok, true},
        {"dest above the top", {0, -1, 2, 1}, ok, true},
        {"dest empty", {1, 1, 1, 2}, ok, true},
        {"source past the bottom", ok, {0, 3, 2, 5}, false},
        {"source reversed", ok, {2, 0, 0, 2}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RECT d = c.dest, s = c.source;
        EXPECT_EQ(dst->Blt(&d, src, &s, 0, nullptr), DDERR_INVALIDRECT);
        if (c.badDest)
        {
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.dwFillColor = 5;
            EXPECT_EQ(dst->Blt(&d, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
        }
        // Each refusal leaves the destination all zero: nothing is drawn in part.
        EXPECT_EQ(ReadPixels(dst), std::vector<DWORD>(16, 0));
    }
    // A 4x4 source at (3,3) runs past the right and bottom edges of the 4x4 destination.
    EXPECT_EQ(dst->BltFast(3, 3, src, nullptr, 0), DDERR_INVALIDRECT);
    // An 8-bit destination and a 5:6:5 source do not share a format.
    EXPECT_EQ(dst->BltFast(0, 0, wide, nullptr, 0), DDERR_INVALIDPIXELFORMAT);
    // A source rectangle as wide as a LONG allows is refused before its width is added to the
    // destination point.
    RECT huge{-2, 0, 0x7FFFFFFF, 2};
    EXPECT_EQ(dst->BltFast(1, 0, src, &huge, 0), DDERR_INVALIDRECT);
    // A top edge at the most negative LONG is refused, and nothing is drawn.
    RECT low{0, static_cast<LONG>(0x80000000u), 2, 2};
    EXPECT_EQ(dst->BltFast(0, 1, src, &low, 0), DDERR_INVALIDRECT);
    EXPECT_EQ(ReadPixels(dst), std::vector<DWORD>(16, 0));
}

TEST_F(DdTest, LostSurfacesRefuseWorkUntilRestoredAndKeepTheirPixels)
{
    SetMode(320, 240, 8);
    IDirectDrawSurface* primary = Make(ChainDesc());
    IDirectDrawSurface* s = Make(2, 1, kPal8);
    WritePixels(s, {4, 5});

    // Marks every surface lost, as a mode switch away would.
    DdLoseAllSurfaces();
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    DDSURFACEDESC d{};
    EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DDERR_SURFACELOST);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACELOST);
    // A lost chain cannot flip.
    EXPECT_EQ(primary->Flip(nullptr, 0), DDERR_SURFACELOST);
    HDC hdc = nullptr;
    EXPECT_EQ(s->GetDC(&hdc), DDERR_SURFACELOST);

    ASSERT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(s->IsLost(), DD_OK);
    // Restore keeps the pixels written before the loss.
    EXPECT_EQ(ReadPixels(s), (std::vector<DWORD>{4, 5}));
    // Restoring the primary restores its back buffer with it.
    ASSERT_EQ(primary->Restore(), DD_OK);
    EXPECT_EQ(primary->Flip(nullptr, 0), DD_OK);
}

TEST(DdRefCount, ObjectsLiveWhileReferencedAndAllGoAtTheEnd)
{
    // The count must start from zero for the numbers below to hold.
    ASSERT_EQ(DdLiveObjects(), 0);
    IDirectDraw2* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);

    IDirectDraw2* dd2 = nullptr;
    // Asking for IDirectDraw2 gives the same object with one more reference, which Release then
    // drops back to one.
    ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&dd2)), DD_OK);
    EXPECT_EQ(dd2, dd);
    EXPECT_EQ(dd2->Release(), 1u);
    void* nothing = nullptr;
    // The DirectDraw object does not answer to a surface interface.
    EXPECT_EQ(dd->QueryInterface(IID_IDirectDrawSurface, &nothing), E_NOINTERFACE);

    DDSURFACEDESC d = ChainDesc();
    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
    PALETTEENTRY entries[256]{};
    IDirectDrawPalette* pal = nullptr;
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &pal, nullptr), DD_OK);
    EXPECT_EQ(DdLiveObjects(), 4); // DirectDraw, primary, back buffer, palette

    DDPIXELFORMAT pf = kPal8;
    DDSURFACEDESC pd = PlainDesc(4, 4, &pf);
    IDirectDrawSurface* plain = nullptr;
    ASSERT_EQ(dd->CreateSurface(&pd, &plain, nullptr), DD_OK);
    ASSERT_EQ(plain->SetPalette(pal), DD_OK);
    EXPECT_EQ(pal->Release(), 1u); // the surface holds it

    // The DirectDraw object outlives its last outside reference while surfaces remain.
    EXPECT_EQ(dd->Release(), 3u); // primary, back buffer and plain surface
    // Five live: DirectDraw, primary, back buffer, plain surface and the palette the plain surface
    // holds.
    EXPECT_EQ(DdLiveObjects(), 5);

    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    // Drops the reference GetAttachedSurface added; the chain's own reference remains.
    EXPECT_EQ(back->Release(), 1u);
    EXPECT_EQ(primary->Release(), 0u); // takes the back buffer with it
    // Left: the DirectDraw object, the plain surface and its palette.
    EXPECT_EQ(DdLiveObjects(), 3);
    EXPECT_EQ(plain->Release(), 0u);
    // The last surface takes its palette and the DirectDraw object with it.
    EXPECT_EQ(DdLiveObjects(), 0);

    // A new primary may be made once the old one is gone.
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    // Accepted: the refusal of a second primary ends once the first is gone.
    ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
    primary->Release();
    dd->Release();
    EXPECT_EQ(DdLiveObjects(), 0);
}

TEST_F(DdTest, PaletteEntriesRoundTripAndAttach)
{
    PALETTEENTRY table[256];
    // Each index gets a distinct entry, so a misplaced entry shows in the comparison.
    for (int i = 0; i < 256; ++i)
        table[i] = PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
    IDirectDrawPalette* pal = nullptr;
    ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, table, &pal, nullptr), DD_OK);

    PALETTEENTRY got[256]{};
    ASSERT_EQ(pal->GetEntries(0, 0, 256, got), DD_OK);
    EXPECT_EQ(std::memcmp(got, table, sizeof table), 0);

    PALETTEENTRY three[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    // Writes entries 253, 254 and 255, the last three.
    ASSERT_EQ(pal->SetEntries(0, 253, 3, three), DD_OK);
    PALETTEENTRY tail[4]{};
    ASSERT_EQ(pal->GetEntries(0, 252, 4, tail), DD_OK);
    // Entry 252 is unchanged, so its red is still 252; entry 255 is the third new one, whose blue
    // is 9.
    EXPECT_EQ(tail[0].peRed, 252);
    EXPECT_EQ(tail[3].peBlue, 9);
    // Starting at 254, three entries would end at 257, past the 256 of the palette.
    EXPECT_EQ(pal->SetEntries(0, 254, 3, three), DDERR_INVALIDPARAMS);
    // A start past the end is refused even when the count is zero.
    EXPECT_EQ(pal->GetEntries(0, 257, 0, tail), DDERR_INVALIDPARAMS);

    IDirectDrawSurface* s8 = Make(2, 2, kPal8);
    IDirectDrawSurface* s16 = Make(2, 2, k565);
    IDirectDrawPalette* attached = nullptr;
    EXPECT_EQ(s8->GetPalette(&attached), DDERR_NOPALETTEATTACHED);
    // Only a palettised surface takes a palette.
    EXPECT_EQ(s16->SetPalette(pal), DDERR_INVALIDPIXELFORMAT);
    ASSERT_EQ(s8->SetPalette(pal), DD_OK);
    ASSERT_EQ(s8->GetPalette(&attached), DD_OK);
    EXPECT_EQ(attached, pal);
    // GetPalette added a reference, so both references are dropped.
    attached->Release();
    pal->Release();
}

TEST_F(DdTest, NewColoursOfThePrimarysPaletteShowAtOnce)
{
    SetMode(320, 240, 8);
    IDirectDrawSurface* primary = Make(ChainDesc());
    ASSERT_NE(primary, nullptr);
    PALETTEENTRY table[256]{};
    IDirectDrawPalette* pal = nullptr;
    ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, table, &pal, nullptr), DD_OK);
    IDirectDrawPalette* loose = nullptr;
    ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, table, &loose, nullptr), DD_OK);
    ASSERT_EQ(primary->SetPalette(pal), DD_OK);

    int frames = DdFramesPresented();
    table[1] = {255, 0, 0, 0};
    ASSERT_EQ(pal->SetEntries(0, 0, 256, table), DD_OK);
    // Setting entries of the primary's palette presents a frame at once.
    EXPECT_EQ(DdFramesPresented(), frames + 1) << "a fade step is seen without a flip";
    ASSERT_EQ(loose->SetEntries(0, 0, 256, table), DD_OK);
    EXPECT_EQ(DdFramesPresented(), frames + 1) << "a palette nobody shows changes nothing";
    loose->Release();
    pal->Release();
}

TEST_F(DdTest, VideoMemoryIsCountedAndRunsOut)
{
    // The hook sets the total to 100000 bytes, overriding environment and default.
    DdSetVideoMemory(100000);
    DDSCAPS caps{DDSCAPS_TEXTURE};
    DWORD total = 0, free = 0;
    ASSERT_EQ(dd_->GetAvailableVidMem(&caps, &total, &free), DD_OK);
    EXPECT_EQ(total, 100000u);
    EXPECT_EQ(free, 100000u);

    DDSURFACEDESC vid = PlainDesc(100, 100, &k565, DDSCAPS_VIDEOMEMORY);
    IDirectDrawSurface* a = nullptr;
    ASSERT_EQ(dd_->CreateSurface(&vid, &a, nullptr), DD_OK);
    dd_->GetAvailableVidMem(&caps, &total, &free);
    // A 100x100 5:6:5 surface costs 100*100*2 = 20000 bytes, leaving 80000.
    EXPECT_EQ(free, 80000u);
    DDCAPS ddcaps{};
    ASSERT_EQ(dd_->GetCaps(&ddcaps, nullptr), DD_OK);
    EXPECT_EQ(ddcaps.dwVidMemTotal, 100000u);
    EXPECT_EQ(ddcaps.dwVidMemFree, 80000u);

    // Too big for what is left; the same surface fits in system memory and costs nothing.
    DDSURFACEDESC big = PlainDesc(300, 150, &k565, DDSCAPS_VIDEOMEMORY);
    IDirectDrawSurface* b = nullptr;
    // 300*150*2 = 90000 bytes is more than the 80000 left.
    EXPECT_EQ(dd_->CreateSurface(&big, &b, nullptr), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(b, nullptr);
    big.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    ASSERT_EQ(dd_->CreateSurface(&big, &b, nullptr), DD_OK);
    dd_->GetAvailableVidMem(&caps, &total, &free);
    EXPECT_EQ(free, 80000u);

    a->Release();
    b->Release();
    dd_->GetAvailableVidMem(&caps, &total, &free);
    // Releasing the video-memory surface gives its 20000 bytes back.
    EXPECT_EQ(free, 100000u);

    // The environment sets it when the hook does not; 32 MB otherwise.
    DdSetVideoMemory(0);
    // With the hook at 0, the environment gives the total.
    setenv("DEZOR_VIDEO_MEMORY", "4194304", 1);
    dd_->GetAvailableVidMem(&caps, &total, &free);
    EXPECT_EQ(total, 4194304u);
    unsetenv("DEZOR_VIDEO_MEMORY");
    dd_->GetAvailableVidMem(&caps, &total, &free);
    // 32 << 20 is 33554432 bytes.
    EXPECT_EQ(total, 32u << 20);
}

TEST_F(DdTest, VerticalBlankWaitEndsPastASixtiethBoundary)
{
    uint64_t before = TimeNowNs();
    ASSERT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
    uint64_t after = TimeNowNs();
    // Time in whole sixtieths of a second; a larger count after the wait means at least one
    // boundary was passed.
    EXPECT_GT(after * 60 / 1000000000u, before * 60 / 1000000000u);
    EXPECT_EQ(dd_->FlipToGDISurface(), DD_OK);
}

// Presenting and capture.

struct Png
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Decodes the PNG files the capture writes.
bool DecodePng(const std::string& file, Png& png)
{
    // Decodes to packed 8-bit RGB rows, three bytes a pixel, filling width and height.
    return PngDecodeRgb(file.data(), file.size(), png.rgb, png.width, png.height);
}

std::vector<int> RgbAt(const Png& png, uint32_t x, uint32_t y)
{
    // Rows are packed at width*3 bytes, so pixel (x,y) starts at (y*width + x)*3.
    const uint8_t* p = &png.rgb[(y * png.width + x) * 3];
    return {p[0], p[1], p[2]};
}

LRESULT PlainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

TEST_F(DdTest, FlipOfAPalettisedChainShowsInTheWindowAndIsCaptured)
{
    // A scratch directory; the capture writes its numbered frames there.
    TestEnv env;
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "DdCaptureTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hWnd = CreateWindowExA(0, wc.lpszClassName, "Capture", WS_CAPTION, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    ShowWindow(hWnd, SW_SHOW);
    setenv("DEZOR_CAPTURE", env.Root().c_str(), 1);

    ASSERT_EQ(dd_->SetCooperativeLevel(hWnd, kExclusive), DD_OK);
    ASSERT_EQ(dd_->SetDisplayMode(320, 240, 8, 0, 0), DD_OK);
    IDirectDrawSurface* primary = Make(ChainDesc());
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    surfaces_.push_back(back);

    PALETTEENTRY table[256]{};
    // Only colours 0..15 are set; the rest stay black.
    for (int i = 0; i < 16; ++i)
        table[i] = PALETTEENTRY{BYTE(i * 16), BYTE(255 - i * 16), BYTE(i & 1 ? 255 : 0), 0};
    IDirectDrawPalette* pal = nullptr;
    ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, table, &pal, nullptr), DD_OK);
    ASSERT_EQ(primary->SetPalette(pal), DD_OK);
    pal->Release();

    // Eight columns by two rows of colours 0..15.
    DDSURFACEDESC d{};
    ASSERT_EQ(back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    for (DWORD y = 0; y < 240; ++y)
        for (DWORD x = 0; x < 320; ++x)
            static_cast<uint8_t*>(d.lpSurface)[y * d.lPitch + x] = BYTE(x / 40 + 8 * (y / 120));
    back->Unlock(nullptr);
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    // Two presents make frame-00001 and frame-00002; the first holds the drawn picture.
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);

    Png png;
    ASSERT_TRUE(DecodePng(ReadWholeFile(env.Path("frame-00001.png")), png));
    EXPECT_TRUE(FileExists(env.Path("frame-00002.png")));
    ASSERT_EQ(png.width, 320u);
    ASSERT_EQ(png.height, 240u);
    // The last point, (300,239), is colour 7 + 8 = 15.
    const std::pair<DWORD, DWORD> points[] = {{5, 5}, {45, 5}, {300, 100}, {5, 200}, {300, 239}};
    for (auto [x, y] : points)
    {
        const PALETTEENTRY& e = table[x / 40 + 8 * (y / 120)];
        EXPECT_EQ(RgbAt(png, x, y), (std::vector<int>{e.peRed, e.peGreen, e.peBlue}))
            << x << "," << y;
    }

    // Released here, before the window is destroyed, and dd_ cleared so that TearDown does not
    // release it again.
    for (IDirectDrawSurface* s : surfaces_)
        s->Release();
    surfaces_.clear();
    dd_->Release();
    dd_ = nullptr;
    DestroyWindow(hWnd);
    UnregisterClassA(wc.lpszClassName, nullptr);
}

// The input script's shot (a test hook) saves the second frame presented after it falls due
// (the first may have been drawn before it) under its name, the same file as that frame's
// numbered one; the frames before and after it are not taken for it.
TEST_F(DdTest, AScriptsShotIsAFrameDrawnAfterItSavedUnderItsName)
{
    TestEnv env;
    setenv("DEZOR_CAPTURE", env.Root().c_str(), 1);
    // A script with a shot named table-before, which is saved once due.
    ASSERT_TRUE(WinInputScriptLoadText("tick 0 from table\ntick 0 shot table-before\n"));
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "DdShotTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hWnd = CreateWindowExA(0, wc.lpszClassName, "Shot", WS_CAPTION, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    // The script's clock starts as the window is shown.
    ShowWindow(hWnd, SW_SHOW);

    ASSERT_EQ(dd_->SetCooperativeLevel(hWnd, kExclusive), DD_OK);
    ASSERT_EQ(dd_->SetDisplayMode(320, 240, 16, 0, 0), DD_OK);
    IDirectDrawSurface* primary = Make(ChainDesc());
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    surfaces_.push_back(back);
    // Each frame filled with one 5:6:5 colour.
    const auto present = [&](DWORD colour)
    {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = colour;
        ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    };

    present(0x001F);
    // The shot has not fallen due, so the first present is not taken.
    EXPECT_FALSE(FileExists(env.Path("table-before.png"))) << "not due yet";
    WinInputScriptMark("table");
    WinInputScriptTick();
    // The first present after the shot falls due is not taken for it.
    present(0x001F);
    EXPECT_FALSE(FileExists(env.Path("table-before.png"))) << "drawn before the shot fell due";
    // The red frame, third presented overall, is the one saved under the shot's name.
    present(0xF800);
    present(0x07E0);

    const std::string shot = ReadWholeFile(env.Path("table-before.png"));
    // The named file and the numbered file of the same frame are identical.
    EXPECT_EQ(shot, ReadWholeFile(env.Path("frame-00003.png")));
    Png png;
    ASSERT_TRUE(DecodePng(shot, png));
    ASSERT_EQ(png.width, 320u);
    // 0xF800 is full red in 5:6:5, which expands to 255, 0, 0.
    EXPECT_EQ(RgbAt(png, 10, 10), (std::vector<int>{255, 0, 0}));
    EXPECT_TRUE(FileExists(env.Path("frame-00004.png")));
    // The script ends once its shot has been taken.
    EXPECT_TRUE(WinInputScriptEnded()) << "its frame taken";

    // Cleared so that no later test runs with this script.
    WinInputScriptClear();
    for (IDirectDrawSurface* s : surfaces_)
        s->Release();
    surfaces_.clear();
    dd_->Release();
    dd_ = nullptr;
    DestroyWindow(hWnd);
    UnregisterClassA(wc.lpszClassName, nullptr);
}

TEST_F(DdTest, CaptureExpands16BitChannelsAndShowsBlackWithoutAPalette)
{
    TestEnv env;
    setenv("DEZOR_CAPTURE", env.Root().c_str(), 1);

    // No window: the frame is still captured.
    SetMode(320, 240, 16);
    IDirectDrawSurface* primary = Make(ChainDesc());
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    surfaces_.push_back(back);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    struct Case
    {
        DWORD pixel;
        std::vector<int> rgb;
    };
    // 0x8410 splits into red 10000, green 100000 and blue 10000; repeating the top bits gives
    // 0x84, 0x82 (10000010) and 0x84.
    const Case cases[] = {
        {0xF800, {255, 0, 0}},
        {0x07E0, {0, 255, 0}},
        {0x0010, {0, 0, 0x84}}, // 10000 -> 10000100
        {0x8410, {0x84, 0x82, 0x84}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // One pixel per case along the top row, at x = i.
        RECT r{LONG(i), 0, LONG(i + 1), 1};
        fx.dwFillColor = cases[i].pixel;
        back->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    }
    ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
    Png png;
    ASSERT_TRUE(DecodePng(ReadWholeFile(env.Path("frame-00001.png")), png));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(RgbAt(png, DWORD(i), 0), cases[i].rgb) << i;

    // An 8-bit primary with no palette shows black.
    for (IDirectDrawSurface* s : surfaces_)
        s->Release();
    surfaces_.clear();
    // The first chain is released above, since a second primary is refused while one lives.
    ASSERT_EQ(dd_->SetDisplayMode(320, 240, 8, 0, 0), DD_OK);
    primary = Make(ChainDesc());
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    surfaces_.push_back(back);
    fx.dwFillColor = 200;
    // An 8-bit primary with no palette attached, so the capture shows black whatever the index.
    back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
    Png black;
    ASSERT_TRUE(DecodePng(ReadWholeFile(env.Path("frame-00002.png")), black));
    EXPECT_EQ(RgbAt(black, 10, 10), (std::vector<int>{0, 0, 0}));
}

// Frames shown in a window of their own size, so that the renderer's output is the frame pixel
// for pixel. The odd width gives rows padded past their pixels.
class DdWindowTest : public DdTest
{
protected:
    // 37 pixels of 16 bits are 74 bytes, padded to 76, so rows carry bytes past their pixels.
    static constexpr DWORD kWidth = 37, kHeight = 21;

    // Before the window, whose lock file lies in its runtime directory.
    TestEnv env_;

    void SetUp() override
    {
        // The base SetUp comes first, since the cooperative level below needs dd_.
        DdTest::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = kClass;
        ASSERT_NE(RegisterClassA(&wc), 0);
        hWnd_ = CreateWindowExA(0, kClass, "Present", WS_CAPTION, 0, 0, kWidth, kHeight, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(hWnd_, nullptr);
        ShowWindow(hWnd_, SW_SHOW);
        ASSERT_EQ(dd_->SetCooperativeLevel(hWnd_, kExclusive), DD_OK);
    }

    void TearDown() override
    {
        DdTest::TearDown(); // the renderer goes with the last DirectDraw object, window alive
        if (hWnd_ != nullptr)
            DestroyWindow(hWnd_);
        UnregisterClassA(kClass, nullptr);
    }

    // A new flip chain in the given mode (the only ones listed), the old one released first.
    IDirectDrawSurface* Chain(DWORD width, DWORD height, DWORD bits, DWORD greenMask)
    {
        // The old chain goes first, because a second primary is refused while one lives.
        for (IDirectDrawSurface* s : surfaces_)
            s->Release();
        surfaces_.clear();
        const DdMode mode{width, height, bits};
        // Only this mode is listed; greenMask picks 5:6:5 (0x07E0) or 5:5:5 (0x03E0) for 16 bits.
        DdSetModesForTests(&mode, 1, greenMask);
        EXPECT_EQ(dd_->SetDisplayMode(width, height, bits, 0, 0), DD_OK);
        IDirectDrawSurface* primary = Make(ChainDesc());
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        back_ = nullptr;
        EXPECT_EQ(primary->GetAttachedSurface(&caps, &back_), DD_OK);
        surfaces_.push_back(back_);
        if (bits == 8)
        {
            // Entry i is (i, 255-i, i*7 truncated to a byte), the same colours ExpectedWindow and
            // the scaled test compute.
            PALETTEENTRY table[256];
            for (int i = 0; i < 256; ++i)
                table[i] = PALETTEENTRY{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
            IDirectDrawPalette* pal = nullptr;
            EXPECT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, table, &pal, nullptr),
                      DD_OK);
            EXPECT_EQ(primary->SetPalette(pal), DD_OK);
            pal->Release();
        }
        return primary;
    }

    // Pixel values spread over every channel, limited to the bits the format shows; another
    // seed gives another picture.
    static std::vector<DWORD> Pattern(DWORD width, DWORD height, DWORD mask, DWORD seed = 0)
    {
        std::vector<DWORD> values;
        for (DWORD y = 0; y < height; ++y)
            for (DWORD x = 0; x < width; ++x)
                values.push_back(
                    ((x * 2654435761u) ^ (y * 40503u + 0x5A5Au + seed * 0x9E3779B9u)) >> 7 & mask);
        return values;
    }

    // The window's picture in the given SDL format, rows packed.
    std::vector<uint8_t> WindowPixels(Uint32 format)
    {
        // The SDL renderer of the window behind hWnd_.
        SDL_Renderer* renderer = SDL_GetRenderer(WinGetSdlWindow(hWnd_));
        EXPECT_NE(renderer, nullptr);
        if (renderer == nullptr)
            return {};
        int w = 0, h = 0;
        EXPECT_EQ(SDL_GetRendererOutputSize(renderer, &w, &h), 0);
        EXPECT_EQ(w, static_cast<int>(kWidth));
        EXPECT_EQ(h, static_cast<int>(kHeight));
        // No padding: the read-back rows are packed at width times the format's bytes per pixel.
        const int pitch = static_cast<int>(kWidth) * SDL_BYTESPERPIXEL(format);
        std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * kHeight);
        EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, format, pixels.data(), pitch), 0)
            << SDL_GetError();
        return pixels;
    }

    static constexpr const char* kClass = "DdPresentTest";
    HWND hWnd_ = nullptr;
    IDirectDrawSurface* back_ = nullptr;
};

// What the window is expected to hold for the pattern, in the SDL format it reads back in: the
// 16-bit values themselves (SDL's expansion to the screen may round low bits differently from
// ours, but reading back in the same format undoes it exactly), or the colours of the palette
// Chain gives 8-bit modes.
std::vector<uint8_t> ExpectedWindow(const std::vector<DWORD>& values, DWORD bits)
{
    std::vector<uint8_t> out;
    for (DWORD v : values)
    {
        if (bits == 8)
            out.insert(out.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v * 7)});
        else
            out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); // SDL's packed 16 bits
    }
    return out;
}

struct PresentCase
{
    const char* name;
    DWORD bits;
    DWORD greenMask;
    DWORD valueMask;  // the bits a pixel shows
    Uint32 sdlFormat; // what the window is handed
    int conversions;  // surfaces converted to RGB for one frame shown and not captured
};

// 16-bit frames reach the window in their own format with no conversion; 8-bit ones are converted
// once to RGB888.
const PresentCase kPresentCases[] = {
    {"5:6:5", 16, 0x07E0, 0xFFFF, SDL_PIXELFORMAT_RGB565, 0},
    {"5:5:5", 16, 0x03E0, 0x7FFF, SDL_PIXELFORMAT_RGB555, 0},
    {"8-bit palettised", 8, 0, 0xFF, SDL_PIXELFORMAT_RGB888, 1},
};

TEST_F(DdWindowTest, EachModeReachesTheWindowInItsOwnFormatWithTheRightPicture)
{
    for (const PresentCase& c : kPresentCases)
    {
        SCOPED_TRACE(c.name);
        IDirectDrawSurface* primary = Chain(kWidth, kHeight, c.bits, c.greenMask);
        const std::vector<DWORD> values = Pattern(kWidth, kHeight, c.valueMask);
        WritePixels(back_, values);
        const DdPresentInfo before = DdPresentInfoForTests();
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        const DdPresentInfo after = DdPresentInfoForTests();
        EXPECT_EQ(after.shownFormat, c.sdlFormat) << SDL_GetPixelFormatName(after.shownFormat);
        EXPECT_EQ(after.conversions - before.conversions, c.conversions);
        // An 8-bit frame is read back as RGB24, three bytes a pixel, to match the palette colours
        // directly.
        const Uint32 readFormat = c.bits == 8 ? Uint32{SDL_PIXELFORMAT_RGB24} : c.sdlFormat;
        EXPECT_EQ(WindowPixels(readFormat), ExpectedWindow(values, c.bits));
    }
}

// A picture that differs from the one shown in some rows gives the window only the rows from
// the first that differs to the last, and the window shows the whole new picture: in each
// mode, the converted one among them.
TEST_F(DdWindowTest, ANewPictureSendsTheWindowOnlyTheRowsThatChanged)
{
    struct Change
    {
        const char* name;
        DWORD first, end; // the rows that take the other picture
        int rowsSent;
    };
    // With 21 rows the band is rows 7..9 (21/3 = 7 to 21/2 = 10), three rows sent; an unchanged
    // picture sends none.
    const Change changes[] = {
        {"a band in the middle", kHeight / 3, kHeight / 2,
         static_cast<int>(kHeight / 2 - kHeight / 3)},
        {"the first row", 0, 1, 1},
        {"the last row", kHeight - 1, kHeight, 1},
        {"nothing", 0, 0, 0},
    };
    for (const PresentCase& c : kPresentCases)
    {
        SCOPED_TRACE(c.name);
        IDirectDrawSurface* primary = Chain(kWidth, kHeight, c.bits, c.greenMask);
        const std::vector<DWORD> first = Pattern(kWidth, kHeight, c.valueMask);
        const std::vector<DWORD> other = Pattern(kWidth, kHeight, c.valueMask, 1);
        WritePixels(back_, first);
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        for (const Change& change : changes)
        {
            SCOPED_TRACE(change.name);
            std::vector<DWORD> values = first;
            // Rows first up to end come from the other picture; all the rest stay as the first.
            std::copy(other.begin() + change.first * kWidth, other.begin() + change.end * kWidth,
                      values.begin() + change.first * kWidth);
            WritePixels(back_, values);
            const DdPresentInfo before = DdPresentInfoForTests();
            ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
            EXPECT_EQ(DdPresentInfoForTests().rowsSent - before.rowsSent, change.rowsSent);
            const Uint32 readFormat = c.bits == 8 ? Uint32{SDL_PIXELFORMAT_RGB24} : c.sdlFormat;
            EXPECT_EQ(WindowPixels(readFormat), ExpectedWindow(values, c.bits));
            // Back to the first picture for the next change.
            WritePixels(back_, first);
            // Shown again so that each change is measured against the first picture.
            ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        }
    }
}

// Capturing while the window is given the surface as it is: one conversion a frame, and the
// file holds our expansion of each channel (the top bits repeated into the low ones), byte for
// byte as the encoder writes it.
TEST_F(DdWindowTest, CaptureOf16BitModesIsTheExactExpansionWhileTheWindowTakesTheSurface)
{
    setenv("DEZOR_CAPTURE", env_.Root().c_str(), 1);
    // Top bits repeated into the low ones: a 5-bit value is v<<3 | v>>2, a 6-bit one v<<2 | v>>4;
    // 31 and 63 give 255, and 16 gives 0x84.
    auto expand = [](DWORD v, int bits)
    { return uint8_t(bits == 5 ? v << 3 | v >> 2 : v << 2 | v >> 4); };
    int frame = 0;
    for (const PresentCase& c : kPresentCases)
    {
        if (c.bits != 16)
            continue;
        SCOPED_TRACE(c.name);
        IDirectDrawSurface* primary = Chain(kWidth, kHeight, 16, c.greenMask);
        const std::vector<DWORD> values = Pattern(kWidth, kHeight, c.valueMask);
        WritePixels(back_, values);
        const DdPresentInfo before = DdPresentInfoForTests();
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        const DdPresentInfo after = DdPresentInfoForTests();
        EXPECT_EQ(after.shownFormat, c.sdlFormat);
        // Capture converts once a frame even though the window takes the surface as it is.
        EXPECT_EQ(after.conversions - before.conversions, 1);
        EXPECT_EQ(WindowPixels(c.sdlFormat), ExpectedWindow(values, 16));

        const bool is565 = c.greenMask == 0x07E0;
        std::vector<uint8_t> rgb;
        for (DWORD v : values)
        {
            if (is565)
                rgb.insert(rgb.end(),
                           {expand(v >> 11, 5), expand(v >> 5 & 63, 6), expand(v & 31, 5)});
            else
                rgb.insert(rgb.end(),
                           {expand(v >> 10 & 31, 5), expand(v >> 5 & 31, 5), expand(v & 31, 5)});
        }
        std::string expected;
        ASSERT_TRUE(PngEncodeRgb(rgb, kWidth, kHeight, expected));
        char name[32];
        // The counter rises only for 16-bit cases: 5:6:5 is frame 1 and 5:5:5 frame 2.
        std::snprintf(name, sizeof name, "frame-%05d.png", ++frame);
        EXPECT_EQ(ReadWholeFile(env_.Path(name)), expected);
    }
}

// A frame smaller than the window is converted to 32 bits once, with the capture's expansion of
// each channel (or through the palette), and scaled into the window keeping its shape: a 12x7
// frame fills 36x21 of the 37x21 window, each pixel three by three, the last column black.
TEST_F(DdWindowTest, AFrameOfAnotherSizeIsScaledFrom32Bits)
{
    // The scale is the largest whole factor that fits: 37/12 = 3 and 21/7 = 3, so the frame fills
    // 36x21.
    constexpr DWORD kFrameWidth = 12, kFrameHeight = 7, kScale = 3;
    auto expand = [](DWORD v, int bits)
    { return uint32_t(bits == 5 ? v << 3 | v >> 2 : v << 2 | v >> 4); };
    for (const PresentCase& c : kPresentCases)
    {
        SCOPED_TRACE(c.name);
        IDirectDrawSurface* primary = Chain(kFrameWidth, kFrameHeight, c.bits, c.greenMask);
        const std::vector<DWORD> values = Pattern(kFrameWidth, kFrameHeight, c.valueMask);
        WritePixels(back_, values);
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(DdPresentInfoForTests().shownFormat, Uint32{SDL_PIXELFORMAT_RGB888});
        std::vector<uint8_t> window = WindowPixels(SDL_PIXELFORMAT_RGB888);
        ASSERT_EQ(window.size(), size_t{kWidth} * kHeight * 4);
        for (DWORD y = 0; y < kHeight; ++y)
            for (DWORD x = 0; x < kWidth; ++x)
            {
                uint32_t expected = 0;
                if (x < kFrameWidth * kScale)
                {
                    // Window pixel (x,y) shows frame pixel (x/3, y/3).
                    const DWORD v = values[(y / kScale) * kFrameWidth + x / kScale];
                    if (c.bits == 8)
                        expected =
                            uint32_t(v) << 16 | uint32_t(uint8_t(255 - v)) << 8 | uint8_t(v * 7);
                    else if (c.greenMask == 0x07E0)
                        expected = expand(v >> 11, 5) << 16 | expand(v >> 5 & 63, 6) << 8 |
                                   expand(v & 31, 5);
                    else
                        expected = expand(v >> 10 & 31, 5) << 16 | expand(v >> 5 & 31, 5) << 8 |
                                   expand(v & 31, 5);
                }
                uint32_t shown = 0;
                std::memcpy(&shown, window.data() + (size_t{y} * kWidth + x) * 4, 4);
                // Only the low 24 bits hold the colour; the top byte is not compared.
                ASSERT_EQ(shown & 0xFFFFFF, expected) << "at " << x << "," << y;
            }
    }
}

// A scaled picture whose rows changed in part redraws only their rows of the window (widened to
// whole steps of an exact scale), and the window then holds what the whole new picture, shown
// afresh, gives: an 18x10 frame is scaled to 37x20 (two rows a row), a 12x7 frame to 36x21,
// whose step of a third is not exact, so that it is drawn whole.
TEST_F(DdWindowTest, AScaledPictureRedrawsOnlyTheWindowRowsThatChanged)
{
    // Pushes an exposed event and pumps the message queue so the window handles it before the next
    // flip.
    auto expose = [&]
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_EXPOSED;
        e.window.windowID = SDL_GetWindowID(WinGetSdlWindow(hWnd_));
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
    };
    struct Change
    {
        const char* name;
        DWORD width, height; // the frame
        DWORD first, end;    // the rows that take the other picture
        int outputRows;      // the window's rows drawn for the change
    };
    // At two window rows a frame row, the band of rows 3..5 redraws 6 window rows and a single row
    // redraws 2; the inexact 12x7 scale redraws all 21.
    const Change changes[] = {
        {"a band, exact scale", 18, 10, 3, 6, 6},
        {"the first row, exact scale", 18, 10, 0, 1, 2},
        {"the last row, exact scale", 18, 10, 9, 10, 2},
        {"a band, inexact scale", 12, 7, 2, 4, 21},
    };
    for (const PresentCase& c : kPresentCases)
    {
        SCOPED_TRACE(c.name);
        for (const Change& change : changes)
        {
            SCOPED_TRACE(change.name);
            IDirectDrawSurface* primary = Chain(change.width, change.height, c.bits, c.greenMask);
            const std::vector<DWORD> first = Pattern(change.width, change.height, c.valueMask);
            const std::vector<DWORD> other = Pattern(change.width, change.height, c.valueMask, 1);
            // Exposed before the first flip so that the picture is drawn whole, not compared with
            // what the last chain left.
            expose();
            WritePixels(back_, first);
            ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
            std::vector<DWORD> values = first;
            std::copy(other.begin() + change.first * change.width,
                      other.begin() + change.end * change.width,
                      values.begin() + change.first * change.width);
            WritePixels(back_, values);
            const DdPresentInfo before = DdPresentInfoForTests();
            ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
            EXPECT_EQ(DdPresentInfoForTests().outputRows - before.outputRows, change.outputRows);
            // What the partial redraw left in the window.
            const std::vector<uint8_t> changed = WindowPixels(SDL_PIXELFORMAT_RGB888);
            // The same picture shown whole.
            expose();
            WritePixels(back_, values);
            ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
            // The partial redraw must match the whole picture drawn afresh.
            ASSERT_EQ(WindowPixels(SDL_PIXELFORMAT_RGB888), changed);
        }
    }
}

// The window's texture is made again only when the frame's format or size changes, and what is
// shown after a round through the palette is the 16-bit frame again. A frame of another size
// than the window is scaled from 32 bits.
TEST_F(DdWindowTest, TextureFollowsFormatAndSizeChanges)
{
    struct Step
    {
        DWORD width, height, bits;
        bool sameChain; // flips the chain of the step before again
        Uint32 sdlFormat;
        bool newTexture;
    };
    // Flipping the same chain again makes no new texture; each change of depth or size does, and a
    // frame of another size is shown as RGB888.
    const Step steps[] = {
        {kWidth, kHeight, 16, false, SDL_PIXELFORMAT_RGB565, true},
        {kWidth, kHeight, 16, true, SDL_PIXELFORMAT_RGB565, false},
        {kWidth, kHeight, 8, false, SDL_PIXELFORMAT_RGB888, true},
        {kWidth, kHeight, 16, false, SDL_PIXELFORMAT_RGB565, true},
        {kWidth + 3, kHeight + 2, 16, false, SDL_PIXELFORMAT_RGB888, true},
    };
    IDirectDrawSurface* primary = nullptr;
    for (DWORD i = 0; i < std::size(steps); ++i)
    {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        if (!step.sameChain)
            primary = Chain(step.width, step.height, step.bits, 0x07E0);
        const std::vector<DWORD> values =
            Pattern(step.width, step.height, step.bits == 8 ? 0xFF : 0xFFFF, i);
        WritePixels(back_, values);
        const DdPresentInfo before = DdPresentInfoForTests();
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        const DdPresentInfo after = DdPresentInfoForTests();
        EXPECT_EQ(after.shownFormat, step.sdlFormat);
        EXPECT_EQ(after.texturesMade - before.texturesMade, step.newTexture ? 1 : 0);
        // Only frames of the window's size are compared pixel by pixel.
        if (step.width == kWidth)
        {
            const Uint32 readFormat =
                step.bits == 8 ? Uint32{SDL_PIXELFORMAT_RGB24} : step.sdlFormat;
            EXPECT_EQ(WindowPixels(readFormat), ExpectedWindow(values, step.bits));
        }
    }
}

// A still picture is handed to SDL once, however often it is flipped; a new picture, a palette
// change, the window exposed or resized shows it again. The capture still takes every frame.
TEST_F(DdWindowTest, AStillPictureIsShownOnceUntilTheWindowAsksForItAgain)
{
    setenv("DEZOR_CAPTURE", env_.Root().c_str(), 1);
    IDirectDrawSurface* primary = Chain(kWidth, kHeight, 8, 0);
    IDirectDrawPalette* palette = nullptr;
    // GetPalette adds a reference, released after the steps.
    ASSERT_EQ(primary->GetPalette(&palette), DD_OK);
    const std::vector<DWORD> picture = Pattern(kWidth, kHeight, 0xFF);
    auto windowEvent = [&](Uint8 event)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        e.window.windowID = SDL_GetWindowID(WinGetSdlWindow(hWnd_));
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
    };
    struct Step
    {
        const char* name;
        std::function<void()> before; // what happens before the flip
        bool shown;
    };
    // Expose, resize, a new picture and a palette change each show again; the same picture flipped
    // again does not.
    const Step steps[] = {
        {"first picture", [&] { WritePixels(back_, picture); }, true},
        {"the same picture", [&] { WritePixels(back_, picture); }, false},
        {"the same again", [&] { WritePixels(back_, picture); }, false},
        {"another picture", [&] { WritePixels(back_, Pattern(kWidth, kHeight, 0xFF, 1)); }, true},
        {"back to the first", [&] { WritePixels(back_, picture); }, true},
        {"exposed",
         [&]
         {
             windowEvent(SDL_WINDOWEVENT_EXPOSED);
             WritePixels(back_, picture);
         },
         true},
        {"still after the expose", [&] { WritePixels(back_, picture); }, false},
        {"resized",
         [&]
         {
             windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
             WritePixels(back_, picture);
         },
         true},
        {"a palette entry changed",
         [&]
         {
             WritePixels(back_, picture);
             PALETTEENTRY e{1, 2, 3, 0};
             ASSERT_EQ(palette->SetEntries(0, 200, 1, &e), DD_OK);
         },
         true},
    };
    // Presents counted from here give the number of the last captured frame, since the capture
    // numbers from 1.
    const int presentedBefore = DdFramesPresented();
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        // A palette change shows the primary at once: counted with its step.
        const DdPresentInfo before = DdPresentInfoForTests();
        step.before();
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        // shown counts handings to SDL, not presents.
        EXPECT_EQ(DdPresentInfoForTests().shown - before.shown, step.shown ? 1 : 0);
    }
    palette->Release();
    char name[32];
    // Every present, shown or not, wrote a frame, so the last one's number is the present count.
    std::snprintf(name, sizeof name, "frame-%05d.png", DdFramesPresented() - presentedBefore);
    EXPECT_TRUE(FileExists(env_.Path(name))) << "every present is captured";
}

// A capture directory that cannot be written (it would lie under a regular file) is reported at
// the first frame and capturing stops there; a new directory starts afresh.
TEST_F(DdTest, AnUnwritableCaptureDirectoryIsReportedOnce)
{
    TestEnv env;
    // A regular file named plain, so plain/frames cannot be made as a directory.
    WriteWholeFile(env.Path("plain"), "a file, not a directory");
    const std::string bad = env.Path("plain/frames");
    setenv("DEZOR_CAPTURE", bad.c_str(), 1);
    SetMode(320, 240, 8);
    IDirectDrawSurface* primary = Make(ChainDesc());

    testing::internal::CaptureStderr();
    // Four flips, yet only the first failure is reported; the flips themselves still succeed.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dezor: cannot write the frame " + bad +
                  "/frame-00001.png; no more frames are captured\n");

    // A new directory restarts capture, numbering again from frame-00001.
    setenv("DEZOR_CAPTURE", env.Root().c_str(), 1);
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_TRUE(FileExists(env.Path("frame-00001.png")));
}

// DEZOR_VIDEO_MEMORY counts bytes: only a whole number from 1 to 2^32-1 is taken; anything else
// gives one line on standard error for the value and the default 32 MB.
TEST_F(DdTest, VideoMemoryFromTheEnvironmentIsCheckedWhole)
{
    struct Case
    {
        const char* value;
        DWORD total; // 0: the default, and a report
    };
    // Only digits in 1..4294967295 are taken; zero, words, a sign or a leading space, a unit
    // suffix and anything past 32 bits are each refused.
    const Case cases[] = {
        {"4194304", 4194304},
        {"1", 1},
        {"4294967295", 4294967295u},
        {"0", 0},
        {"lots", 0},
        {"12x", 0},
        {"-1", 0},
        {" 42", 0},
        {"+42", 0},
        {"4M", 0},
        {"4294967296", 0},
        {"99999999999999999999999", 0},
    };
    // 32 << 20, the 33554432 named in the report.
    constexpr DWORD kDefault = 32u << 20;
    DDSCAPS caps{DDSCAPS_TEXTURE};
    for (const Case& c : cases)
    {
        setenv("DEZOR_VIDEO_MEMORY", c.value, 1);
        DWORD total = 0, free = 0;
        testing::internal::CaptureStderr();
        ASSERT_EQ(dd_->GetAvailableVidMem(&caps, &total, &free), DD_OK);
        // Asked again with the same value: the captured text must still hold just one report.
        dd_->GetAvailableVidMem(&caps, &total, &free); // asked again: no second report
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(total, c.total != 0 ? c.total : kDefault) << c.value;
        EXPECT_EQ(err, c.total != 0 ? std::string()
                                    : "dezor: DEZOR_VIDEO_MEMORY=\"" + std::string(c.value) +
                                          "\" is not a number of bytes from 1 to 4294967295; "
                                          "using 33554432\n")
            << c.value;
    }
    // Cleared so that later tests get the hook's or the default amount.
    unsetenv("DEZOR_VIDEO_MEMORY");
}

} // namespace
