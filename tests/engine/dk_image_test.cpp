// BMP and TIM files written by dezor-datakit, read back into surfaces and textures on the
// display's devices; truncated and corrupt files are refused without reading past their end.
#include "engine/pc/display/dk_image.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/common/dk_heap.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/3dinit_internal.h"
#include "engine/pc/3d/dk_3dcap.h"
#include "engine/pc/display/dk_dvice.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw_internal.h"
#include "tests/engine/device_fixture.h"
#include "tests/support/engine_test.h"
#include "tools/datakit/image_writer.h"

namespace
{

using datakit::Image;
using Bytes = std::vector<uint8_t>;

// An image of w x h pixels at the depth with value(x, y) for each pixel (an index, or for 24
// bits a grey level) and a colour table of `colours` greys, entry i = (i, i, i) * step.
Image MakeImage(int w, int h, int bits, const std::function<int(int, int)>& value,
                std::vector<datakit::Rgb> colours = {})
{
    Image image;
    image.width = w;
    image.height = h;
    image.bits = bits;
    image.colours = std::move(colours);
    // With no table given, 4-bit images get a 16-entry grey ramp and 8-bit images a 256-entry one,
    // so index i shows as grey (i, i, i); 24-bit images get no table at all.
    if (image.colours.empty() && bits != 24)
        for (int i = 0; i < (bits == 4 ? 16 : 256); ++i)
            image.colours.push_back(
                {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    // Pixels are stored top row first, one byte per pixel even at 4 bits, or three equal bytes at
    // 24 bits; each value is cut to its low byte, so 300 becomes 44.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint8_t v = static_cast<uint8_t>(value(x, y));
            if (bits == 24)
                image.pixels.insert(image.pixels.end(), {v, v, v});
            else
                image.pixels.push_back(v);
        }
    return image;
}

uint32_t Size(const Bytes& b)
{
    // The readers take a 32-bit length, so the vector's size is narrowed to that.
    return static_cast<uint32_t>(b.size());
}

const DdSurfaceData& Data(const DK_SURFACE* s)
{
    // The pixel store, format and palette that lie behind the surface's DirectDraw object; Byte,
    // Word and the texture checks read through it.
    return *DdData(s->lpSurface);
}

uint8_t Byte(const DK_SURFACE* s, int x, int y)
{
    // One byte at column x of row y, as an 8-bit surface holds its pixels; DdRow applies the row's
    // pitch.
    return DdRow(Data(s), static_cast<DWORD>(y))[x];
}

uint16_t Word(const DK_SURFACE* s, int x, int y)
{
    uint16_t v;
    // Two bytes at x * 2 copied out, so the read needs no alignment and gives the value in host
    // byte order.
    std::memcpy(&v, DdRow(Data(s), static_cast<DWORD>(y)) + x * 2, 2);
    return v;
}

// The image tests' display and device (device_fixture.h), with conversions whose reports are
// kept.
class ImageTest : public DeviceTest
{
protected:
    // The conversion's printed reports are appended to `output`, so a failed assertion can show
    // them and a test can count them.
    DK_TEXTURE* Texture(const Bytes& file, uint32_t flags)
    {
        DK_TEXTURE* t = nullptr;
        output += CaptureOutput([&] { t = DkImageToTexture(file.data(), Size(file), flags); });
        return t;
    }

    // A null `into` asks the reader to make the surface, which it does only when
    // ITS_CREATE_SURFACE is in the flags.
    DK_SURFACE* Surface(const Bytes& file, uint32_t flags, DK_SURFACE* into = nullptr)
    {
        DK_SURFACE* s = nullptr;
        output +=
            CaptureOutput([&] { s = DkImageToSurface(into, file.data(), Size(file), flags); });
        return s;
    }
};

// Device tweaks passed to Open: with SQUAREONLY cleared, a hardware device takes textures of any
// shape.
void NoSquares(D3DDEVICEDESC& d)
{
    d.dpcTriCaps.dwTextureCaps &= ~D3DPTEXTURECAPS_SQUAREONLY;
}
void SquaresOnly(D3DDEVICEDESC& d)
{
    d.dpcTriCaps.dwTextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
}
void NoTransparency(D3DDEVICEDESC& d)
{
    d.dpcTriCaps.dwTextureCaps &= ~D3DPTEXTURECAPS_TRANSPARENCY;
}

TEST_F(ImageTest, TexturesAreSquaredByTheDevicesRules)
{
    struct Case
    {
        const char* what;
        int bits;
        void (*tweak)(D3DDEVICEDESC&);
        int w, h;
        int wantW, wantH, addedColumns, addedRows;
    } cases[] = {
        {"hardware, any shape", 16, NoSquares, 100, 60, 100, 60, 0, 0},
        {"hardware, squares only", 16, SquaresOnly, 100, 60, 100, 100, 0, 41},
        {"software device", 8, nullptr, 100, 60, 100, 100, 0, 41},
        {"taller than wide, hardware", 16, NoSquares, 60, 100, 100, 100, 41, 0},
        {"taller than wide, software", 8, nullptr, 60, 100, 100, 100, 41, 0},
    };
    // Each case opens its own display, so the fixture is torn down and set up again at the end of
    // every pass.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A null tweak leaves the device as Open makes it; these cases use it for the 8-bit
        // software device.
        Open(c.bits, c.tweak);
        const Bytes file = datakit::FormatBmp(
            MakeImage(c.w, c.h, 8, [](int x, int y) { return 1 + (x + y) % 200; }));
        DK_TEXTURE* t = Texture(file, ITT_BMP | ITT_KEEP_SOURCE);
        ASSERT_NE(t, nullptr) << output;
        // The texture sits in the slot it records, so the slot table and the texture agree.
        EXPECT_EQ(d3d->apTextures[t->uSlot], t);
        EXPECT_EQ(t->pDeviceSurface->rect.w, c.wantW);
        EXPECT_EQ(t->pDeviceSurface->rect.h, c.wantH);
        EXPECT_EQ(t->pSourceSurface->nAddedColumns, c.addedColumns);
        EXPECT_EQ(t->pSourceSurface->nAddedRows, c.addedRows);
        EXPECT_NE(t->uHandle, 0u);
        // The image keeps its own size in the top-left corner; what was added stays empty.
        if (c.bits == 16)
        {
            EXPECT_NE(Word(t->pSourceSurface, c.w - 1, c.h - 1), 0);
            if (c.addedRows)
            {
                // Row c.h is the first added row below the image, so it must still read 0.
                EXPECT_EQ(Word(t->pSourceSurface, 0, c.h), 0);
            }
        }
        if (c.bits == 8)
        {
            EXPECT_NE(d3d->apMaterials[t->nMaterial], nullptr)
                << "a software texture has a material";
        }
        TearDown();
        SetUp();
    }
}

// An 8-bit BMP row is stored padded to a multiple of 4 bytes, so 6 pixels take 8 bytes, and the
// surface is made 8 wide, padding included.
TEST_F(ImageTest, ASixPixelRowMakesAnEightPixelSurfaceShowingItsPadding)
{
    Open(8);
    Bytes file =
        datakit::FormatBmp(MakeImage(6, 2, 8, [](int x, int y) { return 10 * y + x + 1; }));
    // Padding bytes of each stored row (bottom row first).
    const uint32_t offset = datakit::BmpPixelOffset(256);
    // BMP rows are stored bottom row first: bytes 6 and 7 pad the stored row of y = 1, and bytes
    // 14 and 15 pad that of y = 0.
    file[offset + 6] = 0x77, file[offset + 7] = 0x78;
    file[offset + 14] = 0x79, file[offset + 15] = 0x7A;
    DK_SURFACE* s = Surface(file, ITS_CREATE_SURFACE | ITS_KEEP_INDICES);
    ASSERT_NE(s, nullptr) << output;
    EXPECT_EQ(s->rect.w, 8);
    EXPECT_EQ(s->rect.h, 2);
    // value(x, y) = 10 * y + x + 1 gives 1..6 on the top row and 11..16 on the bottom, each
    // followed by its row's poked padding.
    const std::vector<int> top = {1, 2, 3, 4, 5, 6, 0x79, 0x7A};
    const std::vector<int> bottom = {11, 12, 13, 14, 15, 16, 0x77, 0x78};
    for (int x = 0; x < 8; ++x)
    {
        EXPECT_EQ(Byte(s, x, 0), top[x]) << x;
        EXPECT_EQ(Byte(s, x, 1), bottom[x]) << x;
    }
}

TEST_F(ImageTest, FourEightAndTwentyFourBitFilesBecomeSurfacesOfTheDisplay)
{
    struct Case
    {
        const char* what;
        int display, bits;
        int (*value)(int x, int y);
        // The pixel expected at (x, y) on the surface.
        uint32_t (*want)(int x, int y);
    } cases[] = {
        {"4 bits on 8", 8, 4, [](int x, int y) { return (x + y) % 16; },
         [](int x, int y) { return static_cast<uint32_t>((x + y) % 16); }},
        {"4 bits on 16", 16, 4, [](int x, int) { return x % 16; },
         [](int x, int) { return static_cast<uint32_t>(x >> 3 << 11 | x >> 2 << 5 | x >> 3); }},
        {"8 bits on 16", 16, 8, [](int x, int y) { return x * 16 + y; },
         [](int x, int y)
         {
             // The grey g as the 16-bit display packs it, 5:6:5: g = 128 gives 16 << 11 | 32 << 5
             // | 16 = 0x8410.
             const int g = x * 16 + y;
             return static_cast<uint32_t>(g >> 3 << 11 | g >> 2 << 5 | g >> 3);
         }},
        {"24 bits on 8, nearest display colour", 8, 24, [](int x, int y) { return x * 30 + y; },
         [](int x, int y) { return static_cast<uint32_t>(x * 30 + y); }},
        {"24 bits on 16", 16, 24, [](int x, int y) { return x * 20 + y; },
         [](int x, int y)
         {
             const int g = x * 20 + y;
             return static_cast<uint32_t>(g >> 3 << 11 | g >> 2 << 5 | g >> 3);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Open(c.display);
        // A grey display palette makes entry g the nearest colour to grey g, so a 24-bit grey on
        // the 8-bit display is expected to land on index g.
        DK_PALETTE_ENTRY grey[256];
        for (int i = 0; i < 256; ++i)
            grey[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                       0};
        DkSetPalette(grey);
        // No colours are given, so the 4- and 8-bit files carry the grey ramp and index i means
        // grey i.
        const Bytes file = datakit::FormatBmp(MakeImage(8, 4, c.bits, c.value));
        DK_SURFACE* s = Surface(file, ITS_CREATE_SURFACE | ITS_KEEP_INDICES);
        ASSERT_NE(s, nullptr) << output;
        EXPECT_EQ(s->rect.w, 8);
        EXPECT_EQ(s->rect.h, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(c.display == 8 ? Byte(s, x, y) : Word(s, x, y), c.want(x, y))
                    << x << ", " << y;
        TearDown();
        SetUp();
    }
}

TEST_F(ImageTest, ReductionTakesEveryFourthPixelOfEveryFourthRow)
{
    struct Case
    {
        const char* what;
        BOOL optionA, shrinkAll;
        uint32_t flags;
        int size, want;
    } cases[] = {
        {"quarter size", TRUE, FALSE, ITT_QUARTER_SIZE, 256, 64},
        {"too small to quarter", TRUE, FALSE, ITT_QUARTER_SIZE, 32, 32},
        {"quarter without the option", FALSE, FALSE, ITT_QUARTER_SIZE, 256, 256},
        {"half size", TRUE, FALSE, ITT_HALF_SIZE, 128, 64},
        {"every texture of a shrinking load", FALSE, TRUE, 0, 32, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Open(16, NoSquares);
        // The two options are globals read during the conversion, so they are set before it and
        // reset by the next SetUp.
        gboDkEngineOptionA = c.optionA;
        gboDkShrinkAllTextures = c.shrinkAll;
        const Bytes file = datakit::FormatBmp(
            MakeImage(c.size, c.size, 8, [](int x, int y) { return (x % 16) * 16 + y % 16; }));
        DK_TEXTURE* t = Texture(file, ITT_BMP | ITT_KEEP_SOURCE | c.flags);
        ASSERT_NE(t, nullptr) << output;
        EXPECT_EQ(t->pDeviceSurface->rect.w, c.want);
        EXPECT_EQ(t->pDeviceSurface->rect.h, c.want);
        // How many source pixels each kept pixel stands for: 256 / 64 = 4 when quartering, 128 /
        // 64 = 2 when halving, 1 when nothing is reduced.
        const int step = c.size / c.want;
        // The flag records whether this conversion shrank the image.
        EXPECT_EQ(gboTextureReduced, step > 1);
        // Entry i of the grey table packs as 5:6:5 grey i.
        for (int y = 0; y < c.want; y += 3)
            for (int x = 0; x < c.want; x += 5)
            {
                // Kept pixel (x, y) is source pixel (x * step, y * step): with step 4, (5, 3)
                // comes from (20, 12), index (20 % 16) * 16 + 12 = 76, which packs as 9 << 11 | 19
                // << 5 | 9.
                const int index = (x * step % 16) * 16 + y * step % 16;
                const uint16_t grey =
                    static_cast<uint16_t>((index >> 3) << 11 | (index >> 2) << 5 | (index >> 3));
                ASSERT_EQ(Word(t->pSourceSurface, x, y), grey) << x << ", " << y;
            }
        TearDown();
        SetUp();
    }
}

TEST_F(ImageTest, IndexZeroIsTheKeyAndTheKeyColourKeepsOtherBlacksOpaque)
{
    // Indices 0 and 1 are both black and index 2 is white; x % 3 over four pixels gives 0, 1, 2,
    // 0.
    std::vector<datakit::Rgb> colours = {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}};
    const Bytes file = datakit::FormatBmp(MakeImage(
        4, 1, 8, [](int x, int) { return x % 3; }, colours));
    // (48, 55, 1) packed as the 5:6:5 display packs it.
    const uint16_t keyColour = static_cast<uint16_t>(48 >> 3 << 11 | 55 >> 2 << 5);
    struct Case
    {
        const char* what;
        void (*tweak)(D3DDEVICEDESC&);
        bool texture;
        uint32_t flags;
        uint16_t key;
        bool blackIsKeyed;
    } cases[] = {
        {"surface", NoSquares, false, ITS_CREATE_SURFACE, 0, true},
        {"surface, key colour", NoSquares, false, ITS_CREATE_SURFACE | ITS_KEY_COLOUR, keyColour,
         false},
        // A 4:4:4:4 texture: the key colour still packs as the display's, so its texels are
        // nearly see-through rather than an opaque dark green.
        {"texture without transparency, key colour",
         [](D3DDEVICEDESC& d) { NoSquares(d), NoTransparency(d); }, true,
         ITT_BMP | ITT_KEEP_SOURCE | ITT_KEY_COLOUR, keyColour, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Open(16, c.tweak);
        DK_SURFACE* s = nullptr;
        if (c.texture)
        {
            DK_TEXTURE* t = Texture(file, c.flags);
            ASSERT_NE(t, nullptr) << output;
            s = t->pSourceSurface;
        }
        else
        {
            s = Surface(file, c.flags);
        }
        ASSERT_NE(s, nullptr) << output;
        DDCOLORKEY key{};
        // The source-blit colour key set on the surface; its low value is the colour treated as
        // transparent.
        ASSERT_EQ(s->lpSurface->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
        EXPECT_EQ(key.dwColorSpaceLowValue, c.key);
        // Pixels of index 0 are written as the key: 0 without ITS_KEY_COLOUR, or the key colour
        // with it.
        EXPECT_EQ(Word(s, 0, 0), c.key) << "index 0 is the key";
        // With key 0, the black of index 1 also equals the key; with the key colour it stays 0 and
        // so differs from the key.
        EXPECT_EQ(Word(s, 1, 0) == key.dwColorSpaceLowValue, c.blackIsKeyed);
        EXPECT_EQ(Word(s, 2, 0), 0xFFFF);
        TearDown();
        SetUp();
    }
}

TEST_F(ImageTest, WithoutTextureTransparencyBlackTexelsAreSeeThrough)
{
    Open(16, [](D3DDEVICEDESC& d) { NoSquares(d), NoTransparency(d); });
    // Two blacks (indices 0 and 2), a red and a colour whose channels differ; pixel x holds index
    // x.
    std::vector<datakit::Rgb> colours = {{0, 0, 0}, {255, 0, 0}, {0, 0, 0}, {17, 34, 255}};
    const Bytes file = datakit::FormatBmp(MakeImage(
        4, 4, 8, [](int x, int) { return x; }, colours));
    DK_TEXTURE* t = Texture(file, ITT_BMP);
    ASSERT_NE(t, nullptr) << output;
    const DdSurfaceData& s = Data(t->pDeviceSurface);
    EXPECT_EQ(s.format.dwRGBAlphaBitMask, 0xF000u) << "the texture is 4:4:4:4";
    // Black texels get alpha 0, so they are see-through whatever their index: (0, 0) is index 0
    // and (2, 3) is index 2.
    EXPECT_EQ(Word(t->pDeviceSurface, 0, 0), 0x0000);
    EXPECT_EQ(Word(t->pDeviceSurface, 1, 0), 0xFF00);
    EXPECT_EQ(Word(t->pDeviceSurface, 2, 3), 0x0000);
    // Index 3 (17, 34, 255) keeps each channel's high nibble under full alpha: 0xF, 17 >> 4 = 1,
    // 34 >> 4 = 2, 255 >> 4 = 0xF give 0xF12F.
    EXPECT_EQ(Word(t->pDeviceSurface, 3, 2), 0xF12F);
}

TEST_F(ImageTest, EightBitTexturesCarryTheirPalettes)
{
    // Every entry is black except 5 and 6, and pixels alternate 5 and 6 along each row.
    std::vector<datakit::Rgb> colours(256, datakit::Rgb{0, 0, 0});
    colours[5] = {200, 0, 0};
    colours[6] = {0, 100, 0};
    const Bytes file = datakit::FormatBmp(MakeImage(
        8, 8, 8, [](int x, int) { return 5 + x % 2; }, colours));

    // Hardware with palettised textures: the indices stay, the texture has the file's colours.
    Open(16, NoSquares, 2);
    // The later checks depend on hardware type 2 giving a palettised standard texture format.
    ASSERT_TRUE(d3d->pStandardTextureFormat->nPalettised);
    DK_TEXTURE* t = Texture(file, ITT_BMP);
    ASSERT_NE(t, nullptr) << output;
    EXPECT_EQ(Byte(t->pDeviceSurface, 0, 0), 5);
    EXPECT_EQ(Byte(t->pDeviceSurface, 1, 0), 6);
    const DdPaletteData* palette = DdSurfacePalette(Data(t->pDeviceSurface));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->entries[5].peRed, 200);
    EXPECT_EQ(palette->entries[6].peGreen, 100);
    TearDown();
    SetUp();

    // Software device: the indices map onto the display palette's nearest colours.
    Open(8);
    DK_PALETTE_ENTRY display[256] = {};
    // Entry 9 (201, 0, 0) is nearest to the file's (200, 0, 0) and entry 3 (0, 90, 0) to (0, 100,
    // 0); every other entry is black and further from both.
    display[9] = {201, 0, 0, 0};
    display[3] = {0, 90, 0, 0};
    DkSetPalette(display);
    t = Texture(file, ITT_BMP);
    ASSERT_NE(t, nullptr) << output;
    EXPECT_EQ(Byte(t->pDeviceSurface, 0, 0), 9);
    EXPECT_EQ(Byte(t->pDeviceSurface, 1, 0), 3);
    // The software texture uses the display's own palette object, which is why its texels are
    // display indices.
    EXPECT_EQ(DdData(t->pDeviceSurface->lpSurface)->palette,
              static_cast<IDirectDrawPalette*>(d2d->lpDDPal));
    EXPECT_NE(d3d->apMaterials[t->nMaterial], nullptr);
    // Kept indices stay as the file has them.
    t = Texture(file, ITT_BMP | ITT_KEEP_INDICES);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Byte(t->pDeviceSurface, 0, 0), 5);
}

// A texture's surfaces say the depth of their texels, whatever the display's: a palettised
// texture on the 16-bit display is one byte a texel, and a caller that locks its kept source to
// paint into it reads and writes it so.
TEST_F(ImageTest, TextureSurfacesHoldTheirTexelsDepth)
{
    const Bytes file = datakit::FormatBmp(MakeImage(8, 8, 8, [](int x, int y) { return x + y; }));
    struct Case
    {
        int bits, type;
        int depth;
    };
    // A 16-bit display with hardware type 2 gives 8-bit palettised texels, with type 0 16-bit
    // texels, and the 8-bit display gives 8-bit texels.
    for (const Case& c : {Case{16, 2, 8}, Case{16, 0, 16}, Case{8, 0, 8}})
    {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit display, hardware type " << c.type);
        Open(c.bits, NoSquares, c.type);
        DK_TEXTURE* t = Texture(file, ITT_BMP | ITT_KEEP_SOURCE);
        ASSERT_NE(t, nullptr) << output;
        ASSERT_NE(t->pSourceSurface, nullptr);
        for (const DK_SURFACE* s : {t->pSourceSurface, t->pDeviceSurface})
        {
            EXPECT_EQ(s->nDepth, c.depth);
            // The depth a surface records must match the bytes its store gives each pixel.
            EXPECT_EQ(static_cast<int>(Data(s).bytesPerPixel) * 8, c.depth);
        }
        DK_SURFACE_LOCK lock{};
        ASSERT_NE(DkLockSurface(t->pSourceSurface, &lock), nullptr);
        // The pitch may pad a row but must hold at least one row's texels at that depth.
        EXPECT_GE(lock.nPitch, lock.nWidth * c.depth / 8);
        DkUnlockSurface(t->pSourceSurface);
        TearDown();
        SetUp();
    }
}

TEST_F(ImageTest, RestoringSurfacesReloadsHardwareTexturesFromTheirCopies)
{
    const Bytes file =
        datakit::FormatBmp(MakeImage(8, 8, 8, [](int x, int y) { return 20 + x * 25 + y * 3; }));
    for (int type : {0, 2})
    {
        SCOPED_TRACE(type);
        Open(16, NoSquares, type);
        DK_TEXTURE* t = Texture(file, ITT_BMP);
        ASSERT_NE(t, nullptr) << output;
        // Without ITT_KEEP_SOURCE, the texture keeps no source surface of its own.
        ASSERT_EQ(t->pSourceSurface, nullptr) << "only the texture keeps the system copy";
        // Texel (3, 5) comes from index 20 + 75 + 15 = 110, a grey that is not 0, so wiping it
        // shows.
        const uint16_t texel = Word(t->pDeviceSurface, 3, 5);
        ASSERT_NE(texel, 0);

        // Lost video memory comes back with whatever it holds.
        DdSurfaceData& device = *DdData(t->pDeviceSurface->lpSurface);
        // Zeroing the video copy before the loss makes a reload visible: type 0 is expected to get
        // its texels back, type 2 to keep the zeros.
        std::fill(device.pixels.begin(), device.pixels.end(), 0);
        DdLoseAllSurfaces();
        output += CaptureOutput([] { DkRestoreSurfaces(); });
        // Restoring must print no reports.
        EXPECT_EQ(CountReports(output), 0) << output;
        EXPECT_EQ(Word(t->pDeviceSurface, 3, 5), type == 2 ? 0 : texel)
            << "hardware type 2 keeps its textures itself";
        TearDown();
        SetUp();
    }
}

// On the 8-bit display too, where the standard texture format is palettised: the alpha texture
// is 16-bit all the same, and is given no palette.
TEST_F(ImageTest, ColourAndAlphaFilesMakeOneAlphaTexture)
{
    // A grey colour image of x * 80 per channel, with the red byte of its top-left pixel made
    // 0xF0.
    Image colour = MakeImage(4, 2, 24, [](int x, int) { return x * 80; });
    colour.pixels[0] = 0xF0; // red of the top-left pixel
    // Alpha is x * 0x40 along the top row and 0xFF along the bottom one.
    Image alpha = MakeImage(4, 2, 8, [](int x, int y) { return y == 0 ? x * 0x40 : 0xFF; });
    const Bytes c = datakit::FormatBmp(colour), a = datakit::FormatBmp(alpha);
    for (int bits : {16, 8})
    {
        SCOPED_TRACE(bits);
        Open(bits, NoSquares);
        ASSERT_NE(d3d->pAlphaTextureFormat, nullptr);
        ASSERT_EQ(d3d->pStandardTextureFormat->nPalettised, bits == 8 ? 1 : 0);
        // Both files are written to drive C, and the CD path is pointed there so the loader finds
        // them by name.
        WriteWholeFile(env.DriveC() + "/col.bmp", std::string(c.begin(), c.end()));
        WriteWholeFile(env.DriveC() + "/alp.bmp", std::string(a.begin(), a.end()));
        DkSetCDPath("c:");
        DK_TEXTURE* t = nullptr;
        // Cleared so that the report count below covers this load only.
        output.clear();
        output += CaptureOutput([&] { t = DkBmpToAlphaTexture("col.bmp", "alp.bmp", 4, 2); });
        ASSERT_NE(t, nullptr) << output;
        EXPECT_EQ(CountReports(output), 0) << output;
        // The packings checked below assume 4:4:4:4 texels, so four alpha bits are required first.
        ASSERT_EQ(d3d->pAlphaTextureFormat->uAlphaBits, 4);
        // (0, 0): alpha 0 from x = 0, red 0xF0 >> 4 = 0xF, green and blue 0.
        EXPECT_EQ(Word(t->pDeviceSurface, 0, 0), 0x0F00) << "alpha 0, red 0xF0";
        // (1, 0): alpha 0x40 >> 4 = 4, and colour 80 = 0x50 gives 5 in each channel, making
        // 0x4555.
        EXPECT_EQ(Word(t->pDeviceSurface, 1, 0), 0x4555);
        EXPECT_EQ(Word(t->pDeviceSurface, 3, 1), 0xFFFF);
        EXPECT_EQ(t->pSourceSurface, nullptr);
        EXPECT_EQ(DdData(t->pDeviceSurface->lpSurface)->palette, nullptr);

        // A missing file or one of the wrong size gives nothing.
        output += CaptureOutput([&] { t = DkBmpToAlphaTexture("col.bmp", "none.bmp", 4, 2); });
        EXPECT_EQ(t, nullptr);
        // 64 x 64 is asked of files that are 4 x 2, so the sizes do not match.
        output += CaptureOutput([&] { t = DkBmpToAlphaTexture("col.bmp", "alp.bmp", 64, 64); });
        EXPECT_EQ(t, nullptr);
        TearDown();
        SetUp();
    }
}

TEST_F(ImageTest, TimFilesBecomeTexturesOfPowerOfTwoSizes)
{
    Open(16, NoSquares);
    struct Case
    {
        const char* what;
        int bits, w, h;
        // The widths are in pixels: 256 four-bit pixels fill 64 16-bit units, 16 eight-bit pixels
        // fill 8, and 192 four-bit pixels fill 48, which is not a power of two.
        bool made;
    } cases[] = {
        {"4-bit, 64 units wide", 4, 256, 4, true},
        {"8-bit", 8, 16, 8, true},
        {"48 units wide", 4, 192, 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<datakit::Rgb> colours(c.bits == 4 ? 16 : 256, datakit::Rgb{0, 0, 0});
        colours[1] = {248, 0, 0};
        colours[2] = {0, 0, 248};
        const Bytes file = datakit::FormatTim(MakeImage(
            c.w, c.h, c.bits, [](int x, int) { return 1 + x % 2; }, colours));
        // Kept so a refused file can be shown to leave the texture count as it was.
        const uint32_t uTexturesBefore = guNumTextures;
        DK_TEXTURE* t = Texture(file, ITT_TIM | ITT_KEEP_SOURCE);
        if (!c.made)
        {
            EXPECT_EQ(t, nullptr);
            EXPECT_TRUE(Reported(output, "DkTIMToTexture() : Bitmap is not a power of 2"))
                << output;
            // A refused file takes no texture slot.
            EXPECT_EQ(guNumTextures, uTexturesBefore);
            continue;
        }
        ASSERT_NE(t, nullptr) << output;
        EXPECT_EQ(t->pDeviceSurface->rect.w, c.w);
        EXPECT_EQ(t->pDeviceSurface->rect.h, c.h);
        // 5:6:5 textures pack as red << 11 | green << 6 | blue from 5-bit colours.
        EXPECT_EQ(Word(t->pDeviceSurface, 0, 0), 31 << 11);
        EXPECT_EQ(Word(t->pDeviceSurface, 1, c.h - 1), 31);
        // The kept source holds the file's palette with 8 bits a channel, as the file gave it.
        EXPECT_EQ(t->pSourceSurface->aPalette[1].red, 248);
    }
}

TEST_F(ImageTest, ConversionsWithoutAUsableTargetAreRefusedInTheirOwnWords)
{
    Open(16, NoSquares);
    const Bytes bmp = datakit::FormatBmp(MakeImage(8, 8, 8, [](int x, int) { return x; }));
    const Bytes tim = datakit::FormatTim(MakeImage(8, 8, 8, [](int x, int) { return x; }));
    DK_SURFACE* into = nullptr;
    // A 16 x 8, 16-bit source-texture surface to pass where a case says a surface is given.
    CaptureOutput([&] { into = DkCreateNewSurface(16, 8, 16, DKCS_SOURCE_TEXTURE); });
    ASSERT_NE(into, nullptr);
    struct Case
    {
        bool isTim;
        bool withSurface;
        uint32_t flags;
        std::vector<std::string> reports;
    } cases[] = {
        {false,
         false,
         0,
         {"DkImageToSurface() : ITS_CREATE_SURFACE not set, but pdksSurface is NULL"}},
        {false,
         false,
         ITS_TEXTURE_DATA,
         {"DkImageToSurface() : ITS_CREATE_SURFACE not set, but pdksSurface is NULL"}},
        {false,
         true,
         ITS_CREATE_SURFACE | ITS_TEXTURE_DATA,
         {"DkImageToSurface() : ITS_CREATE_SURFACE and ITS_TEXTURE_DATA cannot be specified "
          "simultaneously\n(i.e. You must create the surface previously) "}},
        {true,
         false,
         ITS_CREATE_SURFACE,
         {"DkTimToSurface() : ITS_CREATE_SURFACE flag not working (Hit Quon)"}},
        {true,
         true,
         ITS_CREATE_SURFACE,
         {"DkTimToSurface() : ITS_CREATE_SURFACE flag not working (Hit Quon)",
          "DkTimToSurface() : ITS_CREATE_SURFACE set, but pdksSurface is non-NULL"}},
        {true,
         false,
         0,
         {"DkTimToSurface() : ITS_CREATE_SURFACE not set, but pdksSurface is NULL"}},
        {true,
         false,
         ITS_TEXTURE_DATA,
         {"DkTimToSurface() : ITS_CREATE_SURFACE not set, but pdksSurface is NULL"}},
    };
    // Surface appends to `output`, so it is cleared once here and again after each BMP case takes
    // its part.
    output.clear();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reports.front() + " / flags " + std::to_string(c.flags));
        DK_SURFACE* surface = c.withSurface ? into : nullptr;
        std::string out;
        if (c.isTim)
        {
            // Starts at 1, so a 0 shows the reader returned 0.
            int written = 1;
            out = CaptureOutput(
                [&] { written = DkTimToSurface(surface, tim.data(), Size(tim), c.flags); });
            EXPECT_EQ(written, 0);
        }
        else
        {
            EXPECT_EQ(Surface(bmp, c.flags, surface), nullptr);
            out = output;
            output.clear();
        }
        for (const std::string& report : c.reports)
            EXPECT_TRUE(Reported(out, report)) << out;
        // Exactly the listed reports are printed, with none added.
        EXPECT_EQ(CountReports(out), static_cast<int>(c.reports.size())) << out;
    }
}

// A texture slot is taken before the conversion, which can still fail: every failure gives it
// back, or a run of such files would leave no slot for any texture.
TEST_F(ImageTest, FailedConversionsGiveTheirTextureSlotsBack)
{
    // Heap enough that the surface list, not the heap, runs out below.
    Open(16, NoSquares, 0, 16 * 1024 * 1024);
    // A 16-bit BMP: a 24-bit file relabelled, its rows still inside the file.
    Bytes bmp16 = datakit::FormatBmp(MakeImage(8, 8, 24, [](int x, int) { return x * 30; }));
    // Byte 28 is the bits-per-pixel field; 16 passes the header checks, and the 24-bit rows still
    // fit the file, so the depth is refused only in the conversion.
    bmp16[28] = 16;
    // A 16-bit TIM (mode 2, no colour table) of 8 x 8.
    Bytes tim16 = {0x10, 0, 0, 0, 2, 0, 0, 0, 12 + 128, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0};
    // Followed by 128 bytes of texels, two bytes for each of the 8 x 8.
    tim16.resize(tim16.size() + 128, 0x55);
    const Bytes bmp = datakit::FormatBmp(MakeImage(8, 8, 8, [](int x, int) { return x; }));
    const Bytes tim = datakit::FormatTim(MakeImage(8, 8, 8, [](int x, int) { return x; }));

    // Counts the slots of the texture table that hold a texture.
    auto slotsTaken = []
    {
        int n = 0;
        for (const DK_TEXTURE* t : d3d->apTextures)
            n += t != nullptr;
        return n;
    };
    ASSERT_EQ(slotsTaken(), 0);
    const uint32_t texturesBefore = guNumTextures;

    // More failures than the table has slots. The reports are read from the output; the log,
    // which syncs every line, is left out of it.
    int made = 0;
    output.clear();
    output += CaptureOutput(
        [&]
        {
            DkDisableLog();
            // Half the attempts are the 16-bit BMP and half the 16-bit TIM, so each report is
            // expected 1500 times.
            for (int i = 0; i < 3000; ++i)
            {
                const Bytes& file = i % 2 == 0 ? bmp16 : tim16;
                made += DkImageToTexture(file.data(), Size(file), i % 2 == 0 ? ITT_BMP : ITT_TIM) !=
                        nullptr;
            }
            DkEnableLog();
        });
    EXPECT_EQ(made, 0);
    // Each failed in its conversion, after the header checks.
    EXPECT_EQ(CountOf(output, "DkImageToSurface() : nSourceBitDepth is wrong"), 1500);
    EXPECT_EQ(CountOf(output, "DkTimToSurface() : 16-bit TIMs not implemented"), 1500);
    EXPECT_EQ(slotsTaken(), 0);
    EXPECT_EQ(guNumTextures, texturesBefore);

    // The source surface cannot be made once the surface list is full.
    std::vector<DK_SURFACE*> fillers;
    output += CaptureOutput(
        [&]
        {
            // Makes 1 x 1 surfaces until the list refuses one, leaving no room for a texture's
            // source surface.
            while (DK_SURFACE* s = DkCreateNewSurface(1, 1, 0, 0))
                fillers.push_back(s);
        });
    ASSERT_FALSE(fillers.empty());
    // Each pass must give its slots back, or repeated failures would use the table up.
    for (int i = 0; i < 4; ++i)
    {
        output.clear();
        EXPECT_EQ(Texture(bmp, ITT_BMP), nullptr);
        EXPECT_EQ(Texture(tim, ITT_TIM), nullptr);
        EXPECT_TRUE(Reported(output, "NO MORE SPACE IN SURFACE LIST!")) << output;
    }
    EXPECT_EQ(slotsTaken(), 0);
    EXPECT_EQ(guNumTextures, texturesBefore);
    output += CaptureOutput(
        [&]
        {
            // The fillers are destroyed so that the good files below have room.
            for (DK_SURFACE* s : fillers)
                DkDestroySurface(s, __FILE__, __LINE__);
        });

    // Good files still load, into the first slots.
    DK_TEXTURE* first = Texture(bmp, ITT_BMP);
    ASSERT_NE(first, nullptr) << output;
    // Every failure above gave its slot back, so the first good texture takes slot 0.
    EXPECT_EQ(first->uSlot, 0);
    DK_TEXTURE* second = Texture(tim, ITT_TIM);
    ASSERT_NE(second, nullptr) << output;
    EXPECT_EQ(second->uSlot, 1);
    EXPECT_EQ(slotsTaken(), 2);
}

// Every reader is given the file's size: a cut or corrupt file is refused with a report and
// nothing past its end is read (the files live in buffers of exactly their size).
TEST_F(ImageTest, TruncatedAndCorruptFilesAreRefused)
{
    Open(16, NoSquares);
    const Bytes bmp = datakit::FormatBmp(MakeImage(8, 8, 8, [](int x, int) { return x; }));
    const Bytes tim = datakit::FormatTim(MakeImage(8, 8, 8, [](int x, int) { return x; }));
    // Each helper works on its own copy, so every case starts from the untouched file.
    auto cut = [](Bytes b, size_t n)
    {
        b.resize(n);
        return b;
    };
    auto poke32 = [](Bytes b, size_t at, uint32_t v)
    {
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    auto poke16 = [](Bytes b, size_t at, uint16_t v)
    {
        std::memcpy(&b[at], &v, 2);
        return b;
    };
    struct Case
    {
        const char* what;
        Bytes file;
        bool isTim;
    } cases[] = {
        {"no header", cut(bmp, 20), false},
        {"last row cut", cut(bmp, bmp.size() - 1), false},
        {"pixel offset past the end", poke32(bmp, 10, 0xFFFFFF00u), false},
        {"more colours than the depth holds", poke32(bmp, 46, 1000), false},
        {"colour table past the end", cut(poke32(bmp, 10, 54), 54 + 100), false},
        {"huge width", poke32(bmp, 18, 0x7FFFFFFF), false},
        {"negative height", poke32(bmp, 22, 0xFFFFFFF8u), false},
        {"TIM without its image block", cut(tim, 8 + 12 + 512 + 4), true},
        {"TIM colour table cut", cut(tim, 100), true},
        {"TIM rows cut", cut(tim, tim.size() - 1), true},
        {"TIM height beyond its rows", poke16(tim, 8 + 12 + 512 + 10, 400), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        output.clear();
        // A heap copy of exactly the file's size, so a read past it is caught.
        std::vector<uint8_t> exact(c.file);
        exact.shrink_to_fit();
        if (c.isTim)
        {
            EXPECT_EQ(Texture(exact, ITT_TIM), nullptr);
            DK_SURFACE* into = nullptr;
            CaptureOutput([&] { into = DkCreateNewSurface(16, 8, 16, DKCS_SOURCE_TEXTURE); });
            int written = 1;
            output += CaptureOutput(
                [&]
                { written = DkTimToSurface(into, exact.data(), Size(exact), ITS_TEXTURE_DATA); });
            EXPECT_EQ(written, 0);
        }
        else
        {
            EXPECT_EQ(Texture(exact, ITT_BMP), nullptr);
            EXPECT_EQ(Surface(exact, ITS_CREATE_SURFACE), nullptr);
            // Room for 8 x 8 pixels even at 24 bits, so any refusal comes from the file and not
            // from this buffer.
            std::vector<uint8_t> pixels(64 * 3);
            BOOL read = TRUE;
            output += CaptureOutput(
                [&] { read = ExtractPixels(exact.data(), Size(exact), pixels.data(), 8, 8, 8); });
            EXPECT_FALSE(read);
        }
        // A refusal must say why: at least one report per case.
        EXPECT_GE(CountReports(output), 1) << output;
    }
    // A strip that squaring would make a 5,000 x 5,000 texture of.
    output.clear();
    // Squaring a 1 x 5000 strip would make a 5000 x 5000 texture, which is refused with one
    // report.
    EXPECT_EQ(
        Texture(datakit::FormatBmp(MakeImage(1, 5000, 8, [](int, int) { return 1; })), ITT_BMP),
        nullptr);
    EXPECT_EQ(CountReports(output), 1) << output;
    // None of them took a texture slot.
    EXPECT_EQ(d3d->apTextures[0], nullptr);
}

// A file with its pixels replaced: the depth, compression and pixel bytes given, the sizes its
// headers hold made to fit.
Bytes WithPixels(Bytes file, uint16_t bits, uint32_t compression, const Bytes& pixels)
{
    uint32_t offset;
    // Bytes 10 to 13 give where the pixels start; the file is cut there and the new pixels
    // appended.
    std::memcpy(&offset, &file[10], 4);
    file.resize(offset);
    file.insert(file.end(), pixels.begin(), pixels.end());
    const uint32_t imageSize = static_cast<uint32_t>(pixels.size());
    const uint32_t fileSize = Size(file);
    // Bytes 2, 28, 30 and 34 hold the file size, the depth, the compression and the image size,
    // rewritten to match the new pixels.
    std::memcpy(&file[2], &fileSize, 4);
    std::memcpy(&file[28], &bits, 2);
    std::memcpy(&file[30], &compression, 4);
    std::memcpy(&file[34], &imageSize, 4);
    return file;
}

// An indexed image's rows run-length coded, bottom row first: a run is its length and its index
// (RLE8), or its length and the index in both nibbles (RLE4); 0 0 ends a row, 0 1 the image.
Bytes RunLengths(const Image& image)
{
    Bytes out;
    for (int y = image.height - 1; y >= 0; --y)
    {
        // 4-bit images too hold one byte per pixel here, so a row is `width` bytes.
        const uint8_t* row = &image.pixels[static_cast<size_t>(y) * image.width];
        for (int x = 0; x < image.width;)
        {
            int run = 1;
            // A run's length is one byte, so a run stops at 255, at the row's end or at the first
            // different index.
            while (x + run < image.width && run < 255 && row[x + run] == row[x])
                ++run;
            // For RLE4 the index fills both nibbles, so the run repeats that one index: a row 0,
            // 0, 0, 1 codes as 3 0x00, 1 0x11, 0 0.
            const uint8_t v = image.bits == 4 ? static_cast<uint8_t>(row[x] << 4 | row[x]) : row[x];
            out.insert(out.end(), {static_cast<uint8_t>(run), v});
            x += run;
        }
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

// The 5:5:5 pixels of a 24-bit image, rows padded to a multiple of 4 bytes, bottom row first.
Bytes Pixels555(const Image& image)
{
    // Two bytes a pixel, rounded up to 4: width 6 gives 12 and width 8 gives 16.
    const size_t stride = (static_cast<size_t>(image.width) * 2 + 3) & ~size_t{3};
    Bytes out(stride * image.height, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const uint8_t* rgb = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
            // Each channel is cut to its high 5 bits, red highest: (255, 128, 0) gives 31 << 10 |
            // 16 << 5 = 0x7E00.
            const uint16_t v =
                static_cast<uint16_t>(rgb[0] >> 3 << 10 | rgb[1] >> 3 << 5 | rgb[2] >> 3);
            // Image row y goes to stored row height - 1 - y, since the file keeps its bottom row
            // first.
            std::memcpy(&out[(image.height - 1 - y) * stride + x * 2], &v, 2);
        }
    return out;
}

// A colour table no two entries of which are alike, and far from a grey ramp.
std::vector<datakit::Rgb> Colours(int count)
{
    std::vector<datakit::Rgb> table;
    // Green is 255 - i, different for each i up to 255, so no two entries match; i * 7 wraps at
    // 256.
    for (int i = 0; i < count; ++i)
        table.push_back({static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i),
                         static_cast<uint8_t>(i * 3 + 40)});
    return table;
}

// The information headers image editors write, 40, 108 and 124 bytes, give the same image: the
// same pixels on a 16-bit display, the same palette on an 8-bit one, the same texture and the
// same pixels extracted; the pixels are those of the colour table.
TEST_F(ImageTest, EveryInformationHeaderGivesTheSamePixels)
{
    const int w = 6, h = 5;
    // Values run from 1 to 1 + 45 + 164 = 210, so every pixel is a distinct-enough index inside
    // the table.
    auto value = [](int x, int y) { return 1 + x * 9 + y * 41; };
    struct Case
    {
        const char* what;
        int bits;
        int display;
    } cases[] = {
        {"8 bits on 16", 8, 16},
        {"8 bits on 8", 8, 8},
        {"24 bits on 16", 24, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // 8-bit images carry a 256-entry table with no greys repeated; 24-bit images carry none.
        Image image =
            MakeImage(w, h, c.bits, value, c.bits == 8 ? Colours(256) : decltype(Colours(0)){});
        // The 24-bit bytes are overwritten so that the three channels of a pixel differ and are
        // not grey.
        if (c.bits == 24)
            for (size_t i = 0; i < image.pixels.size(); ++i)
                image.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
        struct Read
        {
            std::vector<uint32_t> surface;
            std::vector<DK_PALETTE_ENTRY> palette;
            std::vector<uint16_t> texture;
            Bytes extracted;
        };
        std::vector<Read> reads;
        for (uint32_t infoSize : {40u, 108u, 124u})
        {
            SCOPED_TRACE(infoSize);
            Open(c.display, NoSquares);
            const Bytes file = datakit::FormatBmp(image, infoSize);
            Read r;
            DK_SURFACE* s = Surface(file, ITS_CREATE_SURFACE | ITS_KEEP_INDICES);
            ASSERT_NE(s, nullptr) << output;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    r.surface.push_back(c.display == 8 ? Byte(s, x, y) : Word(s, x, y));
            // 256 entries for an 8-bit file, none for a 24-bit one.
            r.palette.assign(s->aPalette, s->aPalette + (c.bits == 8 ? 256 : 0));
            if (c.display == 16)
            {
                DK_TEXTURE* t = Texture(file, ITT_BMP | ITT_KEEP_SOURCE);
                ASSERT_NE(t, nullptr) << output;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        r.texture.push_back(Word(t->pSourceSurface, x, y));
            }
            // w * h * bits / 8 bytes: 30 at 8 bits, 90 at 24.
            r.extracted.resize(static_cast<size_t>(w) * h * c.bits / 8);
            BOOL boRead = FALSE;
            output.clear();
            output += CaptureOutput(
                [&] {
                    boRead =
                        ExtractPixels(file.data(), Size(file), r.extracted.data(), c.bits, w, h);
                });
            EXPECT_TRUE(boRead) << output;
            EXPECT_EQ(CountReports(output), 0) << output;
            reads.push_back(r);
            TearDown();
            SetUp();
        }
        // The 8-bit surface on the 16-bit display shows the table's colours: at (1, 0), index 10
        // is (70, 245, 70), packing as 8 << 11 | 61 << 5 | 8 = 0x47A8.
        if (c.display == 16 && c.bits == 8)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const datakit::Rgb colour = image.colours[static_cast<size_t>(value(x, y))];
                    ASSERT_EQ(reads[0].surface[static_cast<size_t>(y * w + x)],
                              static_cast<uint32_t>(colour.red >> 3 << 11 | colour.green >> 2 << 5 |
                                                    colour.blue >> 3))
                        << x << ", " << y;
                }
        // Every header size must give what the 40-byte header gave.
        for (size_t n = 1; n < reads.size(); ++n)
        {
            EXPECT_EQ(reads[n].surface, reads[0].surface) << n;
            EXPECT_EQ(reads[n].texture, reads[0].texture) << n;
            EXPECT_EQ(reads[n].extracted, reads[0].extracted) << n;
            ASSERT_EQ(reads[n].palette.size(), reads[0].palette.size());
            // Only red, green and blue are compared; the fourth field of an entry is left out.
            for (size_t i = 0; i < reads[n].palette.size(); ++i)
                ASSERT_TRUE(reads[n].palette[i].red == reads[0].palette[i].red &&
                            reads[n].palette[i].green == reads[0].palette[i].green &&
                            reads[n].palette[i].blue == reads[0].palette[i].blue)
                    << "entry " << i << " of " << n;
        }
    }
}

// What the reader does not read is refused, saying why, and takes no texture slot: compressed
// pixels (RLE8, RLE4), a depth it has no pixels for, an information header of another size.
// Pixels asked for at another depth than the file's are refused too.
TEST_F(ImageTest, CompressedAndUnreadableBmpsAreRefusedSayingWhy)
{
    Open(16, NoSquares);
    const Image indexed8 = MakeImage(8, 4, 8, [](int x, int y) { return x / 3 + y; });
    const Image indexed4 = MakeImage(8, 4, 4, [](int x, int y) { return x / 3 + y; });
    const Image direct = MakeImage(8, 4, 24, [](int x, int y) { return x * 20 + y; });
    // Byte 14 is the size of the information header, the first field after the 14-byte file
    // header.
    auto header = [](Bytes b, uint32_t infoSize)
    {
        std::memcpy(&b[14], &infoSize, 4);
        return b;
    };
    const char* const compressed = "DkImageToSurface() : BMP is compressed";
    struct Case
    {
        const char* what;
        Bytes file;
        std::string surfaceReport;
        std::string textureReport;
        std::string extractReport;
        // The depth asked of ExtractPixels; the cases that skip extraction leave it 0.
        int extractBits;
    } cases[] = {
        {"RLE8", WithPixels(datakit::FormatBmp(indexed8), 8, 1, RunLengths(indexed8)), compressed,
         "BMP is compressed !!!", "ExtractPixels() : BMP is compressed", 8},
        {"RLE4", WithPixels(datakit::FormatBmp(indexed4), 4, 2, RunLengths(indexed4)), compressed,
         "BMP is compressed !!!", "", 0},
        {"16 bits", WithPixels(datakit::FormatBmp(direct), 16, 0, Pixels555(direct)),
         "DkImageToSurface() : nSourceBitDepth is wrong: the BMP has 16 bits a pixel, and 4, 8 "
         "and 24 are read",
         "DkImageToSurface() : nSourceBitDepth is wrong: the BMP has 16 bits a pixel, and 4, 8 "
         "and 24 are read",
         "ExtractPixels() : Bit depth of .BMP != the specified depth (wBitDepth)", 24},
        {"a 12-byte header", header(datakit::FormatBmp(indexed8), 12),
         "DkImageToSurface() : .BMP information header of 12 bytes is not one of 40, 108 and 124",
         "DkBmpToTexture() : .BMP information header of 12 bytes is not one of 40, 108 and 124",
         "ExtractPixels() : .BMP information header of 12 bytes is not one of 40, 108 and 124", 8},
        {"a 64-byte header", header(datakit::FormatBmp(indexed8), 64),
         "DkImageToSurface() : .BMP information header of 64 bytes is not one of 40, 108 and 124",
         "DkBmpToTexture() : .BMP information header of 64 bytes is not one of 40, 108 and 124", "",
         0},
        {"8 bits of a 24-bit file", datakit::FormatBmp(direct), "", "",
         "ExtractPixels() : Bit depth of .BMP != the specified depth (wBitDepth)", 8},
        {"24 bits of an 8-bit file", datakit::FormatBmp(indexed8), "", "",
         "ExtractPixels() : Bit depth of .BMP != the specified depth (wBitDepth)", 24},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // An empty report means the case does not try that reader.
        if (!c.surfaceReport.empty())
        {
            output.clear();
            EXPECT_EQ(Surface(c.file, ITS_CREATE_SURFACE), nullptr);
            EXPECT_TRUE(Reported(output, c.surfaceReport)) << output;
        }
        if (!c.textureReport.empty())
        {
            output.clear();
            EXPECT_EQ(Texture(c.file, ITT_BMP), nullptr);
            EXPECT_TRUE(Reported(output, c.textureReport)) << output;
        }
        if (!c.extractReport.empty())
        {
            output.clear();
            // Room for 8 x 4 pixels at 24 bits, the largest depth asked for.
            Bytes pixels(8 * 4 * 3);
            BOOL boRead = TRUE;
            output += CaptureOutput(
                [&] {
                    boRead = ExtractPixels(c.file.data(), Size(c.file), pixels.data(),
                                           c.extractBits, 8, 4);
                });
            EXPECT_FALSE(boRead);
            EXPECT_TRUE(Reported(output, c.extractReport)) << output;
        }
    }
    // Every refusal above gave back the slot it took, so the first slot is still empty.
    EXPECT_EQ(d3d->apTextures[0], nullptr) << "no slot taken";
}

} // namespace
