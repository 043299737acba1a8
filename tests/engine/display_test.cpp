// The display survey and the display set-up, on the DirectDraw stand-in with a headless window.

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/3dinit_internal.h"
#include "engine/pc/3d/dk_3dcap.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/3d/dk_tblk.h"
#include "engine/pc/display/dk_dvice.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw.h"
#include "platform/time/time.h"
#include "tests/support/engine_test.h"
#include "tools/datakit/palette_writer.h"
#include "platform/win/win.h"

namespace
{

// Builds a device description from the default hardware one with only the texture filter caps, the
// device caps and the Z-buffer depths replaced, so each rating case differs from the default in
// just those three fields.
D3DDEVICEDESC Card(DWORD filters, DWORD devCaps, DWORD zDepths)
{
    D3DDEVICEDESC desc = D3dHardwareDescription();
    desc.dpcTriCaps.dwTextureFilterCaps = filters;
    desc.dwDevCaps = devCaps;
    desc.dwDeviceZBufferBitDepth = zDepths;
    return desc;
}

// Each test starts with the capabilities forgotten, the 3D capabilities cleared, the default mode
// list and texture formats, hardware type 0, device 0, fresh heaps and a headless game window in
// ghWnd. TearDown destroys the display and requires that no DirectDraw object is left alive.
class DisplayTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        // Destructors registered by an earlier test run first, with their output captured so it
        // does not reach this test's output.
        CaptureOutput([] { DkCallAllDestructors(); });
        defaultCard = D3dHardwareDescription();
        DkForgetDisplayCapabilities();
        DkClear3DCapabilities();
        // A null list with count 0 brings back the default modes. The survey's uGreenBits follows
        // the third argument: 6 with 0x7E0 here, and 5 with 0x3E0 in the substitute test.
        DdSetModesForTests(nullptr, 0, 0x7E0);
        D3dSetTextureFormatsForTests(nullptr, 0);
        DkSetHardwareType(0);
        DkSetDisplayDevice(0);
        DkMarkDirectDrawForRelease();
        DkTempHeapInit(64 * 1024);
        DkHeapInit(256 * 1024);
        // Every later survey and display call uses ghWnd, so the test stops here if the window
        // cannot be made.
        ASSERT_TRUE(InitGameWindow(nullptr, &ghWnd, "Display Test", DefWindowProcA));
    }
    void TearDown() override
    {
        // The display is destroyed before the destructors run, so both have released their objects
        // by the live-object check below.
        output += CaptureOutput(
            []
            {
                DkDestroyDisplay();
                DkCallAllDestructors();
            });
        // DdLiveObjects counts DirectDraw objects still held. A surface or palette leaked by the
        // test fails here rather than in whichever test runs next.
        EXPECT_EQ(DdLiveObjects(), 0) << "every DirectDraw object was released";
        // Several tests replace the card description and the texture formats, and those settings
        // outlive a test, so both are put back here.
        D3dSetHardwareDescriptionForTests(&defaultCard);
        D3dSetTextureFormatsForTests(nullptr, 0);
        DkClear3DCapabilities();
        DdSetModesForTests(nullptr, 0, 0x7E0);
        DkForgetDisplayCapabilities();
        DkSetHardwareType(0);
        LoggedTest::TearDown();
    }

    // Runs GetDisplayCapabilities into a zeroed DISPLAYCAPS and appends what it prints to output,
    // where the log checks search it.
    DISPLAYCAPS Survey()
    {
        DISPLAYCAPS caps{};
        output += CaptureOutput([&] { GetDisplayCapabilities(&caps, ghWnd); });
        return caps;
    }

    // Sets up the display at the given mode index and flags. The default palette path names a file
    // that no test here writes. DKLF_AS_GIVEN uses the path without a root.
    void Display(int modeIndex, uint32_t flags, const char* palette = "c:\\none.pal")
    {
        output += CaptureOutput(
            [&] { DkInitialiseDisplay(nullptr, modeIndex, palette, flags, DKLF_AS_GIVEN); });
    }

    // The hardware description in force at SetUp, kept so TearDown can restore it after the tests
    // that replace it.
    D3DDEVICEDESC defaultCard;
    // The captured output of every survey, display and 3D call in the test, searched for messages
    // such as the z-buffer one.
    std::string output;
};

// With the default modes, the survey finds one device with no GUID and four modes at each depth,
// from 320x240 up to 800x600.
TEST_F(DisplayTest, TheSurveyFindsTheFourModesOfEachDepth)
{
    DISPLAYCAPS caps = Survey();
    ASSERT_EQ(caps.uNumDevices, 1u);
    const DK_DISPLAY_DEVICE& entry = caps.aDevices[0];
    EXPECT_EQ(entry.lpGuid, nullptr);
    EXPECT_EQ(entry.nNum8BitModes, 4);
    EXPECT_EQ(entry.nNum16BitModes, 4);
    // Each mode takes two ints, width then height, so four modes fill eight slots.
    const std::vector<int32_t> slots = {320, 240, 512, 384, 640, 480, 800, 600};
    EXPECT_EQ(std::vector<int32_t>(entry.a8BitModes, entry.a8BitModes + 8), slots);
    EXPECT_EQ(std::vector<int32_t>(entry.a16BitModes, entry.a16BitModes + 8), slots);
    EXPECT_TRUE(gboMode320x240x16OK);
    EXPECT_TRUE(gboMode800x600OK);
    EXPECT_EQ(d2d->uGreenBits, 6);
    // EXPECT_GT against 16 MB minus one accepts any amount of 16 MB or more.
    EXPECT_GT(entry.nVideoMemory, 16 * 1024 * 1024 - 1) << "a power of two above the memory";
    EXPECT_NE(Log().find("FOUND 800X600X16 OK"), std::string::npos);
}

// Only two 8-bit sizes and one 16-bit size are offered. The missing slots repeat the found modes
// in ascending order, so the 8-bit slots read 640x480, 800x600 twice over, and the single 16-bit
// mode fills all four slots.
TEST_F(DisplayTest, MissingSizesTakeSubstitutesFromTheSortedList)
{
    const DdMode modes[] = {{800, 600, 8}, {640, 480, 8}, {640, 480, 16}};
    DdSetModesForTests(modes, 3, 0x3E0);
    DISPLAYCAPS caps = Survey();
    const DK_DISPLAY_DEVICE& entry = caps.aDevices[0];
    EXPECT_EQ(entry.nNum8BitModes, 2);
    EXPECT_EQ(std::vector<int32_t>(entry.a8BitModes, entry.a8BitModes + 8),
              (std::vector<int32_t>{640, 480, 800, 600, 640, 480, 800, 600}));
    // One 16-bit mode fills every slot.
    EXPECT_EQ(entry.nNum16BitModes, 1);
    EXPECT_EQ(std::vector<int32_t>(entry.a16BitModes, entry.a16BitModes + 8),
              (std::vector<int32_t>{640, 480, 640, 480, 640, 480, 640, 480}));
    // Both flags need a 16-bit mode of their own size. Here 800x600 exists only at 8 bits, and
    // 320x240 does not exist at all.
    EXPECT_FALSE(gboMode320x240x16OK);
    EXPECT_FALSE(gboMode800x600OK) << "800x600 at 8 bits does not count";
    // The 0x3E0 given above gives 5 green bits instead of the default 6.
    EXPECT_EQ(d2d->uGreenBits, 5);
}

TEST_F(DisplayTest, The800x600FlagFollowsTheSixteenBitModeOfThatSize)
{
    struct Case
    {
        std::vector<DdMode> modes;
        BOOL found;
    };
    // The second case has 800x600 at 8 bits beside a larger 16-bit mode and still clears the flag.
    // The third has no 800x600 at all, and the last has 800x600 as its only mode.
    const Case cases[] = {
        {{{640, 480, 16}, {800, 600, 16}}, TRUE},
        {{{640, 480, 16}, {800, 600, 8}, {1024, 768, 16}}, FALSE},
        {{{320, 240, 16}, {512, 384, 16}, {640, 480, 16}}, FALSE},
        {{{800, 600, 16}}, TRUE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.modes.size());
        // The capabilities are forgotten each round, because otherwise the survey copies its
        // earlier result (see ASecondSurveyCopiesTheFirst).
        DkForgetDisplayCapabilities();
        DdSetModesForTests(c.modes.data(), static_cast<int>(c.modes.size()), 0x7E0);
        Survey();
        EXPECT_EQ(gboMode800x600OK, c.found);
    }
}

// The network menus make way for the provider's own dialogs from the timer thread: the flip to
// the system's surface, the cursor shown and hidden again, the window shown again, which the
// main thread's next pump puts on screen; the display flips on afterwards.
TEST_F(DisplayTest, TheDisplayMakesWayForTheSystemsDialogsFromAnotherThread)
{
    // With no display set up yet, the flip to the system's surface fails.
    EXPECT_FALSE(DkFlipToGDISurface()) << "no display yet";
    Display(2, 0);
    SDL_Window* window = WinGetSdlWindow(ghWnd);
    ShowWindow(ghWnd, SW_HIDE);
    // DkShowCursor returns the new count, so a hide followed by a show leaves the count where it
    // was. hidden is that count, the hide's result plus one.
    const int hidden = DkShowCursor(FALSE) + 1;
    DkShowCursor(TRUE);

    BOOL flipped = FALSE;
    int shown = 0;
    // The thread is joined at once, so flipped and shown are read only after it has ended. The
    // window change it asks for is not applied on that thread.
    std::thread(
        [&]
        {
            flipped = DkFlipToGDISurface();
            shown = DkShowCursor(TRUE);
            DkRestoreGameWindow();
            DkShowCursor(FALSE);
        })
        .join();
    EXPECT_TRUE(flipped);
    // The thread's show raised the count by one above hidden. Its hide then lowered it back.
    EXPECT_EQ(shown, hidden + 1);
    // The window is still hidden after the thread ends. Showing it waits for a pump on the main
    // thread.
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN);
    DkPumpMessages();
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN);
    // The thread's show and hide balanced out, so one show here again gives hidden + 1.
    EXPECT_EQ(DkShowCursor(TRUE), hidden + 1);
    DkShowCursor(FALSE);
    // Once the display has made way, it can flip on as before.
    EXPECT_TRUE(DkFlip());
}

// A quit (an interrupt from the system, say) that a load's message pump takes stays for the main
// loop: the program ends on it however long the load goes on.
TEST_F(DisplayTest, AQuitTakenByALoadsPumpIsLeftForTheMainLoop)
{
    // Exit code 7 must survive two pumps, as a load would run them. The quit message stays queued
    // for the main loop.
    PostQuitMessage(7);
    DkPumpMessages();
    DkPumpMessages();
    MSG msg{};
    // PM_NOREMOVE only looks at the queue, so the quit is still there for GetMessageA. GetMessageA
    // returns FALSE on WM_QUIT.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
}

// Nearest, linear and mip-linear filtering with system-memory texturing and a 16-bit Z buffer
// rates 6, and without the Z buffer it rates 5. A card with only linear filtering rates 0, as does
// an all-zero description.
TEST_F(DisplayTest, DevicesAreRatedByWhatTheirHardwareOffers)
{
    struct Case
    {
        const char* name;
        D3DDEVICEDESC card;
        int32_t rating;
    };
    // All-zero description: no filter, device or Z-buffer capability at all.
    D3DDEVICEDESC software{};
    const Case cases[] = {
        {"full",
         Card(D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR | D3DPTFILTERCAPS_LINEARMIPLINEAR,
              D3DDEVCAPS_TEXTURESYSTEMMEMORY, DDBD_16),
         6},
        {"no z-buffer",
         Card(D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR | D3DPTFILTERCAPS_LINEARMIPLINEAR,
              D3DDEVCAPS_TEXTURESYSTEMMEMORY, 0),
         5},
        {"no texture mapping",
         Card(D3DPTFILTERCAPS_LINEAR, D3DDEVCAPS_TEXTURESYSTEMMEMORY, DDBD_16), 0},
        {"software only", software, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DkForgetDisplayCapabilities();
        D3dSetHardwareDescriptionForTests(&c.card);
        DISPLAYCAPS caps = Survey();
        EXPECT_EQ(caps.aDevices[0].nRating, c.rating);
    }
    // Besides its lower rating, the card without a Z buffer prints this line into the captured
    // output.
    EXPECT_NE(output.find("Boh? This 3d-card has no z-buffer."), std::string::npos);
}

// After one survey, a second returns the same capabilities byte for byte, even with a new mode
// list and device 0 chosen again. Tests that need a fresh survey call DkForgetDisplayCapabilities
// first.
TEST_F(DisplayTest, ASecondSurveyCopiesTheFirst)
{
    DISPLAYCAPS first = Survey();
    const DdMode modes[] = {{640, 480, 8}};
    DdSetModesForTests(modes, 1, 0x7E0);
    DkSetDisplayDevice(0);
    DISPLAYCAPS second = Survey();
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

// Indices -1, 4 and 99 all fall outside 0 to 3, the range of the four modes. Each gives 800x600 at
// 16 bits, reported as mode index 3, while index 2 gives 640x480 in slot order.
TEST_F(DisplayTest, ModeIndexOutsideTheListSelectsTheLargestMode)
{
    for (int index : {-1, 4, 99})
    {
        SCOPED_TRACE(index);
        Display(index, DKID_16BIT);
        EXPECT_EQ(d2d->nWidth, 800);
        EXPECT_EQ(d2d->nHeight, 600);
        EXPECT_EQ(d2d->nBitsPerPixel, 16);
        EXPECT_EQ(DkGetDisplayModeIndex(), 3);
        ASSERT_NE(d2d->PrimarySurface.lpSurface, nullptr);
        ASSERT_NE(d2d->BackSurface.lpSurface, nullptr);
        // The display is destroyed between rounds, which clears the primary surface, so each round
        // builds a new one.
        CaptureOutput([] { DkDestroyDisplay(); });
        EXPECT_EQ(d2d->PrimarySurface.lpSurface, nullptr);
    }
    Display(2, DKID_16BIT);
    EXPECT_EQ(d2d->nWidth, 640);
}

// Setting type 9 reads back as 6. Type 6 makes an 8-bit display despite DKID_16BIT and loads its
// palette from the named file. Mode 1 is 512 wide.
TEST_F(DisplayTest, HardwareTypeSixForcesAnEightBitDisplayWithAPaletteFromItsFile)
{
    datakit::Palette palette{};
    // Entry i gets red i, green 255 - i and blue 7, so entry 10 is expected to read 10, 245, 7 in
    // the DirectDraw palette.
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7};
    datakit::WritePaletteFile(env.DriveC() + "/front.pal", palette);

    DkSetHardwareType(9);
    EXPECT_EQ(DkGetHardwareType(), 6);
    Display(1, DKID_16BIT, "c:\\front.pal");
    EXPECT_EQ(d2d->nBitsPerPixel, 8);
    EXPECT_EQ(d2d->nWidth, 512);
    ASSERT_NE(d2d->lpDDPal, nullptr);
    PALETTEENTRY entries[256];
    ASSERT_EQ(d2d->lpDDPal->GetEntries(0, 0, 256, entries), DD_OK);
    EXPECT_EQ(entries[10].peRed, 10);
    EXPECT_EQ(entries[10].peGreen, 245);
    EXPECT_EQ(entries[10].peBlue, 7);
    EXPECT_EQ(entries[10].peFlags, 0x44);
    EXPECT_EQ(entries[0].peFlags, 0x40);
    // The primary surface keeps its own copy of the palette, from the same file.
    EXPECT_EQ(d2d->PrimarySurface.aPalette[200].red, 200);
}

TEST_F(DisplayTest, AShortPaletteFileIsRefused)
{
    // A file of 600 bytes is too short for a palette and must be refused whole.
    WriteWholeFile(env.DriveC() + "/short.pal", std::string(600, '\x11'));
    DK_PALETTE_ENTRY palette[256] = {};
    palette[5].red = 99;
    // The EXPECT runs inside the capture so the error line lands in out, while palette entry 5
    // shows nothing was written.
    std::string out = CaptureOutput(
        [&] { EXPECT_FALSE(DkLoadPalette("c:\\short.pal", palette, DKLF_AS_GIVEN)); });
    EXPECT_EQ(palette[5].red, 99) << "the palette stays as it was";
    EXPECT_NE(out.find("ERROR(DkLoadPalette): Unable to load palette file"), std::string::npos);
}

TEST_F(DisplayTest, PacedFlipsAreAtLeast35000CountsApart)
{
    // Timing runs from before the first flip. The two waits together must span at least
    // DK_FLIP_SPACING counts, and the frame counter must show both frames.
    Display(2, DKID_16BIT);
    // The second flip cannot start before 35,000 counts after the first one started.
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    DkWaitAndFlip();
    DkWaitAndFlip();
    QueryPerformanceCounter(&after);
    EXPECT_GE(after.QuadPart - before.QuadPart, DK_FLIP_SPACING);
    EXPECT_GE(DdFramesPresented(), 2);
}

TEST_F(DisplayTest, QualityFeaturesFollowTheHardwareTable)
{
    // The survey runs first so the amount of memory is known when the features are weighed.
    Survey(); // 32 MB of surface memory: "big"
    struct Case
    {
        int type;
        std::vector<BOOL> features;
    };
    // Types 0, 1 and 7 allow features 0 to 3, and types 2 and 3 allow none. Type 6 allows only
    // feature 0.
    const Case cases[] = {
        {0, {1, 1, 1, 1}}, {1, {1, 1, 1, 1}}, {2, {0, 0, 0, 0}},
        {3, {0, 0, 0, 0}}, {6, {1, 0, 0, 0}}, {7, {1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        DkSetHardwareType(c.type);
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(DkCanUseFeature(f), c.features[f]) << "type " << c.type << " feature " << f;
    }
    // Feature 4 lies outside the table and is refused even for type 7, the type left set by the
    // loop.
    EXPECT_FALSE(DkCanUseFeature(4));
}

TEST_F(DisplayTest, TheThreeDSetUpChoosesFormatsAndBuildsTheProjection)
{
    Display(2, DKID_16BIT);
    // A track left active by an earlier stage: the new context has none until one is built.
    gboTrackBlocksActive = TRUE;
    output += CaptureOutput([] { DkInit3D(); });
    EXPECT_FALSE(gboTrackBlocksActive);
    ASSERT_NE(d3d->lpD3DDevice2, nullptr);
    ASSERT_NE(d2d->ZBuffer.lpSurface, nullptr);
    ASSERT_NE(d3d->pStandardTextureFormat, nullptr);
    // Hardware texturing on hardware type 0 takes RGB over palettised textures.
    EXPECT_EQ(d3d->pStandardTextureFormat->nPalettised, 0);
    EXPECT_EQ(d3d->pStandardTextureFormat->uRedBits, 5);
    EXPECT_EQ(d3d->pStandardTextureFormat->uGreenBits, 6) << "the last RGB format offered";
    EXPECT_EQ(d3d->pStandardTextureFormat->uBlueBits, 5);
    ASSERT_NE(d3d->pAlphaTextureFormat, nullptr);
    EXPECT_EQ(d3d->pAlphaTextureFormat->uAlphaBits, 4) << "the first 4:4:4:4 wins";

    // The matrix is in 16.16 fixed point, where 65536 is 1.0. m[1][1] is 0.5 times 157286/65536
    // (2.4), giving 1.2. The depth terms use 250/249, with 250 being the clip distance, which is
    // held as 250 << 16.
    const DK_MATRIX& p = d3d->Projection;
    EXPECT_EQ(p.m[0][0], 65536);
    EXPECT_EQ(p.m[1][1], static_cast<int32_t>(0.5f * (157286 / 65536.0f) * 65536.0f));
    EXPECT_EQ(p.m[2][2], static_cast<int32_t>((250.0f / 249.0f) * 65536.0f));
    EXPECT_EQ(p.m[2][3], 65536);
    EXPECT_EQ(p.m[3][2], static_cast<int32_t>((-250.0f / 249.0f) * 65536.0f));
    EXPECT_EQ(gxTrackClipDistance, 250 << 16);

    DK_MATRIX before = d3d->Projection;
    // All-zero arguments leave the matrix unchanged byte for byte, yet the clip distance becomes
    // 0.
    DkSetProjection(0, 0, 0, 0);
    EXPECT_EQ(std::memcmp(&before, &d3d->Projection, sizeof before), 0);
    EXPECT_EQ(gxTrackClipDistance, 0);
    EXPECT_EQ(d3d->anRenderStateCache[2], 2) << "Gouraud shading on a hardware device";
}

// The viewport is cleared to a pale blue behind the scene, or to the colour a stage without a sky
// asks for.
TEST_F(DisplayTest, TheViewportIsClearedToTheBackgroundColourAsked)
{
    Display(2, DKID_16BIT);
    output += CaptureOutput([] { DkInit3D(); });
    const auto cleared = []
    {
        DkClearTarget();
        return DkReadBackSurfacePixel(3, 3);
    };
    // Each channel as the 5:6:5 display keeps it, read back widened to 8 bits.
    const auto widened = [](uint32_t r, uint32_t g, uint32_t b)
    {
        r >>= 3;
        g >>= 2;
        b >>= 3;
        return (r << 3 | r >> 2) | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2) << 16;
    };
    // With no colour asked for, the clear is 178, 204, 229 as the 5:6:5 display keeps it.
    EXPECT_EQ(cleared(), widened(178, 204, 229)) << std::hex << cleared();
    struct Case
    {
        int nRed, nGreen, nBlue;
        uint32_t uRead;
    };
    // Out-of-range channels are clamped: -5 becomes 0 and 300 becomes 255. Black reads back as 0
    // exactly.
    const Case cases[] = {
        {0, 0, 0, 0},
        {255, 255, 255, widened(255, 255, 255)},
        {200, 40, 8, widened(200, 40, 8)},
        {-5, 300, 0, widened(0, 255, 0)},
    };
    for (const Case& c : cases)
    {
        DkSetBackgroundColour(c.nRed, c.nGreen, c.nBlue);
        EXPECT_EQ(cleared(), c.uRead) << c.nRed << ", " << c.nGreen << ", " << c.nBlue;
    }
}

// Builds a pixel format with dwSize filled in, from the flags, bit count and four masks given.
DDPIXELFORMAT Format(DWORD flags, DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a)
{
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = flags;
    pf.dwRGBBitCount = bits;
    pf.dwRBitMask = r;
    pf.dwGBitMask = g;
    pf.dwBBitMask = b;
    pf.dwRGBAlphaBitMask = a;
    return pf;
}

TEST_F(DisplayTest, PalettisedTexturesOnlyWhereTheHardwareExtrasAllowThem)
{
    // Three formats are offered: 8-bit palettised, 16-bit 5:6:5, and 16-bit 5:5:5:1.
    const DDPIXELFORMAT formats[] = {
        Format(DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0),
        Format(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0),
        Format(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000), // 5:5:5:1
    };
    D3dSetTextureFormatsForTests(formats, 3);
    struct Case
    {
        int hardwareType;
        uint32_t flags;
        int32_t palettised;
    };
    // Type 6 is the software device; on the hardware device type 0 refuses the extras and
    // type 2 allows them.
    for (Case c : {Case{6, DKID_8BIT, 1}, Case{0, DKID_16BIT, 0}, Case{2, DKID_16BIT, 1}})
    {
        SCOPED_TRACE(c.hardwareType);
        DkSetHardwareType(c.hardwareType);
        // Type 6 forces an 8-bit display, so DKID_8BIT is asked for outright. The other types use
        // a 16-bit display.
        Display(2, c.flags);
        output += CaptureOutput([] { DkInit3D(); });
        ASSERT_NE(d3d->pStandardTextureFormat, nullptr);
        EXPECT_EQ(d3d->pStandardTextureFormat->nPalettised, c.palettised);
        EXPECT_EQ(d3d->pAlphaTextureFormat, nullptr) << "5:5:5:1 is no alpha format";
        // The display is destroyed each round so the next type builds its own device and makes its
        // own format choice.
        output += CaptureOutput([] { DkDestroyDisplay(); });
    }
}

// The video memory estimate: the display's front, back and Z surfaces (16 bits a pixel) and
// every texture loaded (16 bits a texel, or 8 with a 256-entry palette where the device takes
// palettised textures) against the device's memory, in one pool, or apart where the textures
// have memory of their own. A 640 x 480 display takes 1,843,200 bytes; the one 256 x 256
// texture 131,072 bytes, or 66,560 palettised.
TEST_F(DisplayTest, TheVideoMemoryEstimateWeighsTheDisplayAndTheTexturesAgainstTheDevice)
{
    // A case gives the device's memory and any separate texture memory, the hardware type and the
    // mode index passed to DkEstimateVRAM. It also gives the expected case line, a run of amounts
    // and the verdict.
    struct Case
    {
        const char* what;
        DWORD dwVideo, dwTexture;
        int nHardwareType, nMode;
        const char* pszCase;
        const char* pszAmounts;
        BOOL boFits;
    } const cases[] = {
        {"one pool, room to spare", 32u << 20, 0, 0, 2, "NON SPLIT VRAM - NON COMPRESSED",
         "Display 640x480 : 1843200 bytes  Textures (1) : 131072 bytes  Together : 1974272 of "
         "33554432 bytes",
         TRUE},
        {"one pool, 16-bit textures too many", 1950000, 0, 0, 2, "NON SPLIT VRAM - NON COMPRESSED",
         "Together : 1974272 of 1950000 bytes", FALSE},
        {"one pool, palettised textures fit", 1950000, 0, 2, 2, "NON SPLIT VRAM - COMPRESSED",
         "Textures (1) : 66560 bytes  Together : 1909760 of 1950000 bytes", TRUE},
        {"the largest mode", 2000000, 0, 0, -1, "NON SPLIT VRAM - NON COMPRESSED",
         "Display 800x600 : 2880000 bytes", FALSE},
        {"apart, 16-bit textures too many", 2000000, 100000, 0, 2, "SPLIT VRAM - NON COMPRESSED",
         "Display 640x480 : 1843200 of 2000000 bytes  Textures (1) : 131072 of 100000 bytes",
         FALSE},
        {"apart, palettised textures fit", 2000000, 100000, 2, 2, "SPLIT VRAM - COMPRESSED",
         "Textures (1) : 66560 of 100000 bytes", TRUE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DdSetVideoMemory(c.dwVideo);
        DdSetTextureMemoryForTests(c.dwTexture);
        // The capabilities are forgotten after the memory is set, so the survey inside Display
        // reads the new amounts.
        DkForgetDisplayCapabilities();
        DkSetHardwareType(c.nHardwareType);
        Display(2, DKID_16BIT);
        output += CaptureOutput([] { DkInit3D(); });
        ASSERT_NE(d3d, nullptr);
        DK_SURFACE* pSurface = nullptr;
        output += CaptureOutput([&] { pSurface = DkCreateNewSurface(256, 256, 16, 0); });
        ASSERT_NE(pSurface, nullptr) << output;
        DK_TEXTURE texture{};
        texture.pSourceSurface = pSurface;
        // The texture is put in the table's last slot so the estimate counts it. The slot is
        // emptied straight after, before this stack object goes.
        d3d->apTextures[DK_MAX_TEXTURES - 1] = &texture;
        // boFits starts out opposite to the expected value, so an estimate that never assigns it
        // fails.
        BOOL boFits = !c.boFits;
        output += CaptureOutput([&] { boFits = DkEstimateVRAM(c.nMode); });
        d3d->apTextures[DK_MAX_TEXTURES - 1] = nullptr;
        const std::string log = Log();
        ASSERT_TRUE(DkOpenLogFile("c:\\error.txt"));
        EXPECT_EQ(boFits, c.boFits) << log;
        // The case's own line, whole: "SPLIT" is also part of "NON SPLIT".
        EXPECT_NE(log.find(std::string(c.pszCase) + "\r\n"), std::string::npos) << log;
        // A line starting with "SPLIT" is also part of "NON SPLIT", so split cases must also show
        // no "NON SPLIT" line.
        if (std::strncmp(c.pszCase, "SPLIT", 5) == 0)
        {
            EXPECT_EQ(log.find("NON SPLIT"), std::string::npos) << log;
        }
        EXPECT_NE(log.find(c.pszAmounts), std::string::npos) << log;
        EXPECT_NE(log.find(c.boFits ? "The display and the textures fit"
                                    : "The display and the textures do not fit"),
                  std::string::npos)
            << log;
        output += CaptureOutput(
            [&]
            {
                DkDestroySurface(pSurface, __FILE__, __LINE__);
                DkDestroyDisplay();
            });
    }
    // Test-wide memory amounts go back to 0, since TearDown does not reset them.
    DdSetVideoMemory(0);
    DdSetTextureMemoryForTests(0);
}

TEST_F(DisplayTest, AZBufferlessDeviceGetsAZBufferOnlyAtItsFirstSetUp)
{
    // The device reports hidden-surface removal without a Z buffer. Even so, the first set-up
    // builds a Z buffer and marks the device, and the second set-up builds none.
    D3DDEVICEDESC card = D3dHardwareDescription();
    card.dpcTriCaps.dwRasterCaps |= D3DPRASTERCAPS_ZBUFFERLESSHSR;
    D3dSetHardwareDescriptionForTests(&card);
    Display(2, DKID_16BIT);
    output += CaptureOutput([] { DkInit3D(); });
    EXPECT_NE(d2d->ZBuffer.lpSurface, nullptr);
    EXPECT_EQ(DkIsZBufferlessDevice(), 1);
    output += CaptureOutput([] { DkDestroyDisplay(); });

    Display(2, DKID_16BIT);
    output += CaptureOutput([] { DkInit3D(); });
    EXPECT_EQ(d2d->ZBuffer.lpSurface, nullptr);
}

TEST_F(DisplayTest, ColoursMatchTheNearestEntryAndTiesGoLow)
{
    // Entry i is pure red of strength i. Entries 40 and 41 are both grey 100, so a grey request
    // ties between them at distance 0.
    for (int i = 0; i < 256; ++i)
        d2d->PrimarySurface.aPalette[i] = {static_cast<uint8_t>(i), 0, 0, 0};
    d2d->PrimarySurface.aPalette[40] = {100, 100, 100, 0};
    d2d->PrimarySurface.aPalette[41] = {100, 100, 100, 0};
    // The tie goes to the lower index, 40. Exact reds match their own index.
    EXPECT_EQ(DkMatchColour(100, 100, 100), 40);
    EXPECT_EQ(DkMatchColour(7, 0, 0), 7);
    EXPECT_EQ(DkMatchColour(255, 0, 0), 255);
}

} // namespace
