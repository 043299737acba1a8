// The dirty cars on small textures of the tests' own: the region file, the layout, the colour
// tables, the mud, snow and dust stamps, the scrapes, the clean copy, the upload and its
// conditions, and the wheels on a hand-built wheel model.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_model.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_surf.h"
#include "game/effects/effects.h"
#include "game/effects/muddycar.h"
#include "game/race/display.h"
#include "game/race/gmhndlr.h"
#include "game/race/pertick.h"
#include "game/race/superspecial.h"
#include "tests/game/car_fixture.h"
#include "platform/ddraw/ddraw.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/car_writer.h"
#include "tools/datakit/muddycar_writer.h"

namespace
{

constexpr int kSize = 64;

// Reads region text through the module's reader and returns the regions it filled. The reader's
// verdict goes to pboOk only when one is given, so a test that checks just the rectangles can
// ignore it.
MuddyCarRegions Read(const std::string& text, int nCarType, BOOL* pboOk = nullptr)
{
    MuddyCarRegions r{};
    const BOOL boOk =
        MuddyCar_ReadRegions(text.data(), static_cast<uint32_t>(text.size()), nCarType, &r);
    if (pboOk != nullptr)
        *pboOk = boOk;
    return r;
}

// Compares all four edges. Rectangles in this file are written as {nX, nRight, nTop, nBottom}; for
// example, "REAR 10 200 100 40" is expected as {10, 110, 200, 240}, so right = x + width and
// bottom = y + height.
bool Same(const MuddyCarRect& a, const MuddyCarRect& b)
{
    return a.nX == b.nX && a.nRight == b.nRight && a.nTop == b.nTop && a.nBottom == b.nBottom;
}

// A count line, then one line per region. Each line is a name, x, y, width and height, followed by
// a trailing token. RegionFilesReadTheirRegionsWhateverTheirLayout reads the other layouts against
// this one.
const std::string kFourLines = "4\nREAR 10 200 100 40 x\nLHSBODY 0 0 256 90 x\n"
                               "RHSBODY 0 100 256 90 x\nFLOORPAN 0 240 256 16 x\n";

class MuddyCarTest : public CarTest
{
protected:
    void SetUp() override
    {
        CarTest::SetUp();
        // Each fixture call that logs is wrapped in CaptureOutput, and its text is appended to
        // output. The module is reset both here and in TearDown, so one test's painting state
        // cannot reach the next test.
        output += CaptureOutput([] { MuddyCar_ResetForTests(); });
        // Fixes the seed so that the stamp positions repeat from run to run. The exact pixel
        // counts the tests expect depend on this.
        MuddyCar_SeedForTests(7);
        // These five settings are the combination the "race" case of
        // NothingIsPaintedWhereTheConditionsForbidIt expects to paint. Every other test starts
        // from a state where painting is allowed.
        DkSetUse3DBitmaps(1);
        DkSetHardwareType(2);
        gboMediumDetailCar = 0;
        gboDkEngineOptionA = FALSE;
        gDispFrame.nState = GAME_STATE_RACE;
        // Every stamp a disc of radius 12, shade 200.
        static uint8_t aStamps[9][32 * 32];
        // Pixels where dx² + dy² < 144 around the centre (16, 16) get shade 200. For example, (16,
        // 27) has 121 and is in the disc; (16, 28) has 144 and is out.
        for (auto& stamp : aStamps)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    stamp[y * 32 + x] = (x - 16) * (x - 16) + (y - 16) * (y - 16) < 144 ? 200 : 0;
        MuddyCar_SetStampsForTests(aStamps);
    }
    // Puts back the display globals SetUp changed. The race state goes back to 0, so settings from
    // one test cannot reach the next.
    void TearDown() override
    {
        output += CaptureOutput([] { MuddyCar_ResetForTests(); });
        DkSetUse3DBitmaps(0);
        DkSetHardwareType(0);
        gDispFrame.nState = 0;
        CarTest::TearDown();
    }

    // A texture of nWidth x nHeight, 8 or 16 bits, every pixel uFill.
    void MakeCanvas(int nDepth, int nWidth, int nHeight, uint16_t uFill)
    {
        depth = nDepth;
        width = nWidth;
        height = nHeight;
        // Each row gets 8 spare bytes. With 64 pixels at 16 bits, the pitch is 64 × 2 + 8 = 136.
        pitch = nWidth * nDepth / 8 + 8; // rows padded, as a surface's may be
        // The extra row and the row padding keep the 0xEE fill. ProtectedPixelsNeverChange checks
        // those bytes to catch writes past the width or height.
        pixels.assign(static_cast<size_t>(pitch) * (nHeight + 1), 0xEE); // a row beyond
        for (int y = 0; y < nHeight; ++y)
            for (int x = 0; x < nWidth; ++x)
                Put(x, y, uFill);
    }
    uint16_t Get(int x, int y) const
    {
        // Reads a 16-bit pixel low byte first, the same byte order Put writes.
        const uint8_t* p = &pixels[static_cast<size_t>(y) * pitch + x * depth / 8];
        return depth == 8 ? p[0] : static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    void Put(int x, int y, uint16_t v)
    {
        uint8_t* p = &pixels[static_cast<size_t>(y) * pitch + x * depth / 8];
        p[0] = static_cast<uint8_t>(v);
        if (depth == 16)
            p[1] = static_cast<uint8_t>(v >> 8);
    }
    // The canvas as player 0's body, car type nCarType, with the regions.
    void Attach(int nCarType, const MuddyCarRegions& regions, int nGreenBits = 6,
                BOOL boBGR = FALSE)
    {
        // The canvas points into the pixels buffer, and MakeCanvas's assign may reallocate that
        // buffer. So each MakeCanvas in these tests is followed by a fresh Attach before any
        // painting.
        const MuddyCarCanvas canvas = {pixels.data(), pitch, width, height, depth};
        output += CaptureOutput(
            [&]
            {
                MuddyCar_AttachCanvasForTests(0, nCarType, canvas, palette.data(), nGreenBits,
                                              boBGR, regions);
            });
    }
    // Pixels that differ from the snapshot, inside and outside the rectangle.
    int Changed(const std::vector<uint8_t>& before, const MuddyCarRect* pInside = nullptr,
                bool boOutside = false) const
    {
        // Compares depth / 8 bytes per pixel against the snapshot. Padding and the extra row are
        // never counted.
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const size_t at = static_cast<size_t>(y) * pitch + x * depth / 8;
                if (std::memcmp(&before[at], &pixels[at], depth / 8) == 0)
                    continue;
                // With no rectangle, every changed pixel counts as inside. In that case boOutside
                // = true counts nothing.
                const bool boIn =
                    pInside == nullptr || (x >= pInside->nX && x < pInside->nRight &&
                                           y >= pInside->nTop && y < pInside->nBottom);
                // boOutside false counts changes inside the rectangle; boOutside true counts
                // changes outside it.
                if (boIn != boOutside)
                    ++n;
            }
        return n;
    }
    // A frame of the wheels variant after 60 of each kind on player 0's left counter and three
    // hits on its first scrape start; what the painting side then holds.
    MuddyCarState WheelsVariantFrame()
    {
        // Each kind's left counter is set to 60 on every call. A kind therefore shows a zero
        // counter only on the frame whose turn paints it.
        for (int k = 0; k < 3; ++k)
            MuddyCar_SetCounterForTests(0, k, MUDDYCAR_LEFT, 60, ONE);
        // The three hits reach the module only at TakeFrame. UpdateAllWithWheels then runs the
        // turn of the round due this frame.
        output += CaptureOutput(
            []
            {
                for (int h = 0; h < 3; ++h)
                    MuddyCar_CountHit(0, 0, ONE);
                MuddyCar_TakeFrame();
                MuddyCar_UpdateAllWithWheels();
            });
        return MuddyCar_GetStateForTests(0);
    }
    // A grey-ramp palette: entry i is (i, i, i).
    void GreyPalette()
    {
        for (int i = 0; i < 256; ++i)
            palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                          0};
    }

    std::vector<uint8_t> pixels;
    int depth = 8, width = 0, height = 0, pitch = 0;
    std::array<DK_PALETTE_ENTRY, 256> palette{};
};

// A whole-canvas region set: sides across the top half, rear below, floor at the bottom.
MuddyCarRegions CanvasRegions(int w, int h)
{
    // For a 64 × 64 canvas: Left {0, 64, 0, 16}, Right {0, 64, 16, 32}, Rear {0, 64, 32, 56},
    // Floor {0, 64, 56, 64}.
    MuddyCarRegions r{};
    r.Left = {0, w, 0, h / 4};
    r.Right = {0, w, h / 4, h / 2};
    r.Rear = {0, w, h / 2, h * 7 / 8};
    r.Floor = {0, w, h * 7 / 8, h};
    // The band is zero rows high, so no band copying happens unless a test sets it.
    r.nBandTop = r.nBandBottom = 0;
    // Each count is 2, the value a file with one line per region logs in
    // BadRegionFilesAreBoundedAndReported. A count of 0 there goes with a failed read.
    r.nFloor = r.nRight = r.nLeft = r.nRear = 2;
    return r;
}

// ---- The region file ----

TEST_F(MuddyCarTest, RegionFilesReadTheirRegionsWhateverTheirLayout)
{
    // The reference result: the rectangles every other layout must reproduce.
    const MuddyCarRegions four = Read(kFourLines, 0);
    struct Case
    {
        const char* pszName;
        std::string text;
        int nCarType;
        bool boSameAsFour;
    };
    const Case cases[] = {
        {"blank lines between",
         "4\n\nREAR 10 200 100 40 x\n\r\nLHSBODY 0 0 256 90 x\n\n"
         "RHSBODY 0 100 256 90 x\nFLOORPAN 0 240 256 16 x\n",
         0, true},
        {"short lines skipped, not counted",
         "4\na\nREAR 10 200 100 40 x\nL\nLHSBODY 0 0 256 90 x\n"
         "RHSBODY 0 100 256 90 x\nFLOORPAN 0 240 256 16 x\n",
         0, true},
        {"aliases in any case",
         "4\nrear 10 200 100 40 x\nLside 0 0 256 90 x\n"
         "rHs 0 100 256 90 x\nfpan 0 240 256 16 x\n",
         0, true},
        {"windows line ends",
         "4\r\nREAR 10 200 100 40 x\r\nLHSBOD 0 0 256 90 x\r\n"
         "RSIDE 0 100 256 90 x\r\nFLOORPAN 0 240 256 16 x\r\n",
         0, true},
        {"no last line end",
         "4\nREAR 10 200 100 40 x\nLHS 0 0 256 90 x\n"
         "RHSBOD 0 100 256 90 x\nFLOORPAN 0 240 256 16 x",
         0, true},
    };
    // Each layout must both pass the reader's check and give rectangles equal to the reference.
    for (const Case& c : cases)
    {
        BOOL boOk = FALSE;
        const MuddyCarRegions r = Read(c.text, c.nCarType, &boOk);
        EXPECT_TRUE(boOk) << c.pszName;
        EXPECT_TRUE(Same(r.Rear, four.Rear) && Same(r.Left, four.Left) &&
                    Same(r.Right, four.Right) && Same(r.Floor, four.Floor))
            << c.pszName;
    }
    EXPECT_TRUE(Same(four.Rear, {10, 110, 200, 240}));
    EXPECT_EQ(four.nBandTop, 200);
    // The band starts at the rear's top. Its height is 40 / 5 = 8, so it runs from 200 to 208.
    EXPECT_EQ(four.nBandBottom, 208) << "a fifth of the rear's height";
    // Edges at 256 become 255.
    EXPECT_TRUE(Same(four.Left, {0, 255, 0, 90}));
    EXPECT_TRUE(Same(four.Floor, {0, 255, 240, 255}));
}

TEST_F(MuddyCarTest, RegionFileRearPartsBandsAndCountRules)
{
    struct Case
    {
        const char* pszName;
        std::string text;
        int nCarType;
        int nRear;
        int nBandTop, nBandBottom;
        BOOL boOk;
    };
    // The three non-rear regions shared by every case. Only the rear lines and the count vary.
    const std::string sides = "LHS 0 0 256 90 x\nRHS 0 100 256 90 x\nFPAN 0 240 256 16 x\n";
    const Case cases[] = {
        {"rear top and bumper", "5\nREARHI 0 180 0 50 x\nREARBUMP 10 0 100 230 x\n" + sides, 0, 2,
         225, 235, TRUE},
        {"rear alone", "4\nREAR 10 200 100 40 x\n" + sides, 0, 2, 200, 208, TRUE},
        {"three rear lines",
         "6\nREAR 10 200 100 40 x\nREARA 10 200 100 40 x\nREARLO 1 2 3 4 x\n" + sides, 0, 4, 236,
         244, FALSE},
        {"type 5's band", "4\nREAR 10 200 100 40 x\n" + sides, 5, 2, 158, 165, TRUE},
        {"type 9: three is two", "5\nREAR 10 200 100 40 x\nREARA 10 200 100 40 x\n" + sides, 9, 2,
         236, 244, TRUE},
        {"type 9: two is nine", "4\nREAR 10 200 100 40 x\n" + sides, 9, 9, 200, 208, FALSE},
    };
    // Cases run in order and each reads fresh text. The car type alone changes how the same rear
    // lines are counted (compare the type 5 and type 9 rows).
    for (const Case& c : cases)
    {
        BOOL boOk = FALSE;
        const MuddyCarRegions r = Read(c.text, c.nCarType, &boOk);
        EXPECT_EQ(r.nRear, c.nRear) << c.pszName;
        EXPECT_EQ(r.nBandTop, c.nBandTop) << c.pszName;
        EXPECT_EQ(r.nBandBottom, c.nBandBottom) << c.pszName;
        EXPECT_EQ(boOk, c.boOk) << c.pszName;
    }
    // Rear parts A (x 0, y 180, height 50) and B (x 10, width 100, height 230) give left 0 and top
    // 180 from A, and right 10 + 100 = 110 and bottom 0 + 230 = 230 from B.
    const MuddyCarRegions parts = Read(cases[0].text, 0);
    EXPECT_TRUE(Same(parts.Rear, {0, 110, 180, 230})) << "top from A, right and bottom from B";
}

TEST_F(MuddyCarTest, BadRegionFilesAreBoundedAndReported)
{
    // A count beyond the lines present, a line past 79 characters, numbers past any texture.
    std::string longLine = "LHSBODY 0 0 256 90 " + std::string(200, 'x');
    // An overflowing count, negative and huge numbers, a 200-character tail and lines missing
    // their trailing token. The reader must still succeed and keep every edge within 0..256.
    const std::string text = "99999999999\nREAR -50 -70 99999999999 400 x\n" + longLine +
                             "\nRHSBODY 300 0 -20 10\nFLOORPAN 0 0 0 0\n";
    BOOL boOk = FALSE;
    // The first read only collects its log and verdict. The second gives the regions checked
    // below.
    std::string log = CaptureOutput([&] { Read(text, 3, &boOk); });
    const MuddyCarRegions r = Read(text, 3);
    EXPECT_TRUE(boOk);
    for (const MuddyCarRect& rect : {r.Rear, r.Left, r.Right, r.Floor})
    {
        EXPECT_GE(rect.nX, 0);
        EXPECT_LE(rect.nRight, 256);
        EXPECT_GE(rect.nTop, 0);
        EXPECT_LE(rect.nBottom, 256);
    }
    // The over-long LHSBODY line still yields its rectangle, with 256 clamped to 255 as before.
    EXPECT_TRUE(Same(r.Left, {0, 255, 0, 90}));
    // A missing file and one short of a side: the counts are reported.
    for (const auto& c : {std::pair<const char*, const char*>{
                              nullptr, "nFloor : 0  nRight : 0  nLeft : 0  nRear : 0"},
                          {"3\nREAR 1 1 1 1\nLHS 1 1 1 1\nFPAN 1 1 1 1\n",
                           "nFloor : 2  nRight : 0  nLeft : 2  nRear : 2"}})
    {
        const char* pszText = c.first;
        const char* pszLine = c.second;
        MuddyCarRegions out{};
        // Empties the log so the line found below comes from this case's read.
        TakeLog();
        output += CaptureOutput(
            [&] {
                // A null text with length 0 is how a missing file reaches the reader.
                boOk = MuddyCar_ReadRegions(pszText, pszText != nullptr ? std::strlen(pszText) : 0,
                                            0, &out);
            });
        log = TakeLog();
        EXPECT_FALSE(boOk);
        EXPECT_NE(log.find(pszLine), std::string::npos) << log;
    }
}

TEST_F(MuddyCarTest, TheRegionFileIsTheCarsOwnOrInTheAlternatingSuperSpecialPlayerTwos)
{
    // Player 0 drives type 0 and player 1 type 5. Only the alternating super special game should
    // make player 0's set-up use player 1's regions.
    gaTestGameData[PlayerByte(0, PI_CAR_TYPE)] = 0;
    gaTestGameData[PlayerByte(1, PI_CAR_TYPE)] = 5;
    TakeLog();
    // A single-player set-up: the expected file path comes from player 0's own type. The file is
    // absent here, so the counts are logged as zero.
    output += CaptureOutput([] { InitialiseMuddyCar(0, 0); });
    std::string log = TakeLog();
    EXPECT_NE(log.find("About to load OBJECTS\\CARS\\ORI\\ORI.TXT"), std::string::npos) << log;
    EXPECT_NE(log.find("nFloor : 0  nRight : 0  nLeft : 0  nRear : 0"), std::string::npos)
        << "a missing file fails the count check";
    // A two-player alternating game on the super special stage.
    gNumberOfPlayers = 2;
    gnTestGameType = 2;
    SuperSpecial_SetForTests(TRUE);
    output += CaptureOutput([] { InitialiseMuddyCar(0, 0); });
    log = TakeLog();
    SuperSpecial_SetForTests(FALSE);
    // The expectations hold only if the test's game data really makes an alternating game. If it
    // does not, the test fails outright rather than passing without checking anything.
    if (IsAlternatingGame())
    {
        EXPECT_NE(log.find("SetupUV: player 2's regions for the alternating super special stage"),
                  std::string::npos);
        EXPECT_NE(log.find("About to load OBJECTS\\CARS\\MK2\\MK2.TXT"), std::string::npos) << log;
    }
    else
        ADD_FAILURE() << "the test's game data does not make an alternating game";
}

// ---- Set-up ----

// The set-up's lines as they stand. The display's channel bits and its pixel order, read from
// the display (blue in the high bits is BGR), which also chooses the protected pixel value; the
// muddy wheels' lines with the car type's four arch frames as texture coordinates.
TEST_F(MuddyCarTest, TheSetUpLogsItsLinesAsTheyStand)
{
    // Car type 4's frames: U 89-106, 89-106, 109-126, 109-126; V 2-20, 22-40, 2-20, 22-40 (in
    // 1/128 of the arch texture).
    LoadCar(0, 4);
    // Clears earlier log text so the wheel lines come from this set-up alone.
    TakeLog();
    output += CaptureOutput(
        []
        {
            InitialiseMuddyCar(4, 0);
            MuddyCar_InitDetailNode(0);
        });
    const std::string wheels = TakeLog();
    // Formats a line the way the set-up prints it: each frame edge divided by 128, as a float.
    auto line = [](const char* pszFormat, int a, int b, int c, int d)
    {
        char sz[160];
        std::snprintf(sz, sizeof sz, pszFormat, a / 128.0, b / 128.0, c / 128.0, d / 128.0);
        return std::string(sz);
    };
    for (const std::string& expected :
         {std::string("InitialiseMuddyWheels : nPlayer"),
          line("fMudLowV1, fMudLowV2, fMudLowV3, fMudLowV4 %f, %f, %f, %f", 2, 22, 2, 22),
          line("fMudHighV1, fMudHighV2, fMudHighV3, fMudHighV4 %f, %f, %f, %f", 20, 40, 20, 40),
          line("fMudLowU1, fMudLowU2, fMudLowU3, fMudLowU4 %f, %f, %f, %f", 89, 89, 109, 109),
          line("fMudHighU1, fMudHighU2, fMudHighU3, fMudHighU4 %f, %f, %f, %f", 106, 106, 126,
               126)})
        EXPECT_NE(wheels.find(expected), std::string::npos) << expected << "\n" << wheels;
    // Drops the loaded car so the display cases below set up without type 4's wheels.
    gaLoadedCar[0] = LoadedCar{};

    struct Case
    {
        const char* what;
        DWORD dwGreenMask;
        BOOL boBgr;
        const char* pszBits;
        const char* pszOrder;
        uint16_t uProtected;
    } const cases[] = {
        {"5-6-5", 0x07E0, FALSE, "Red Green Blue Bits : 5 6 5", "RGB format", 1},
        {"5-6-5, blue high", 0x07E0, TRUE, "Red Green Blue Bits : 5 6 5", "BGR format", 2048},
        {"5-5-5", 0x03E0, FALSE, "Red Green Blue Bits : 5 5 5", "RGB format", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        stage::DisplayOptions options;
        options.width = 320;
        options.height = 240;
        std::string problem;
        output += CaptureOutput(
            [&]
            {
                ASSERT_TRUE(stage::PrepareDisplay(options, &problem)) << problem;
                const DdMode mode = {320, 240, 16};
                // One 16-bit 320 × 240 mode. The green mask chooses 6 green bits (0x07E0) or 5
                // (0x03E0), and the BGR flag chooses the pixel order the set-up should report.
                DdSetModesForTests(&mode, 1, c.dwGreenMask);
                DdSetBgrModesForTests(c.boBgr);
                DkInitialiseDisplay(nullptr, 0, "c:\\none.pal", DKID_16BIT, DKLF_AS_GIVEN);
            });
        RegisterTestEntries();
        ASSERT_NE(d2d, nullptr);
        ASSERT_EQ(d2d->nBitsPerPixel, 16);
        TakeLog();
        output += CaptureOutput([] { InitialiseMuddyCar(4, 0); });
        const std::string log = TakeLog();
        EXPECT_NE(log.find(c.pszBits), std::string::npos) << log;
        EXPECT_NE(log.find(c.pszOrder), std::string::npos) << log;
        // Only one order line may appear, so a set-up that logged both orders would fail here.
        EXPECT_EQ(log.find(c.boBgr ? "RGB format" : "BGR format"), std::string::npos) << log;
        // Entry 1 of the protected values depends on the pixel order; entry 0 is checked as 0 in
        // ScratchWordsAndProtectedValuesBySixteenBitFormat.
        EXPECT_EQ(MuddyCar_GetStateForTests(0).auProtected[1], c.uProtected);

        // Closes the display before the next case opens its own, so each case's mode and order
        // start fresh.
        output += CaptureOutput([] { stage::CloseDisplay(); });
        RegisterTestEntries();
    }
}

TEST_F(MuddyCarTest, LayoutFlagsByCarTypeAndEachSideTrimmedAtItsFront)
{
    struct Case
    {
        int nCarType;
        std::array<int, 4> flags;
    };
    // Car type, then the four layout flags the test expects. Flag 1 decides where the left side's
    // front is trimmed and flag 3 the right's. Types 14 and 99 fall to the unrecognised-car
    // layout.
    const Case cases[] = {{0, {1, 1, 1, 0}},  {1, {1, 1, 1, 0}},  {5, {0, 0, 1, 0}},
                          {13, {0, 0, 1, 0}}, {12, {1, 1, 0, 1}}, {2, {1, 1, 0, 1}},
                          {11, {1, 1, 0, 1}}, {14, {1, 0, 0, 0}}, {99, {1, 0, 0, 0}}};
    MakeCanvas(8, kSize, kSize, 10);
    MuddyCarRegions r = CanvasRegions(kSize, kSize);
    // Both sides are 50 wide, so the trim is 10 pixels. For example, with flag 1 set the left side
    // becomes 20..60; without it, 10..50.
    r.Left = {10, 60, 0, 16};
    r.Right = {10, 60, 16, 32};
    TakeLog();
    for (const Case& c : cases)
    {
        Attach(c.nCarType, r);
        const MuddyCarState s = MuddyCar_GetStateForTests(0);
        EXPECT_EQ((std::array<int, 4>{s.anLayout[0], s.anLayout[1], s.anLayout[2], s.anLayout[3]}),
                  c.flags)
            << c.nCarType;
        // A fifth of 50 from the front: the left edge with the horizontal flag, else the right.
        EXPECT_TRUE(Same(s.Left, c.flags[1] == 1 ? MuddyCarRect{20, 60, 0, 16}
                                                 : MuddyCarRect{10, 50, 0, 16}))
            << c.nCarType;
        EXPECT_TRUE(Same(s.Right, c.flags[3] == 1 ? MuddyCarRect{20, 60, 16, 32}
                                                  : MuddyCarRect{10, 50, 16, 32}))
            << c.nCarType;
    }
    // The log is read once after every case. The two lines come from the unrecognised types.
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Mudding up car did not recognise car type 14"), std::string::npos);
    EXPECT_NE(log.find("Setting texture for unrecognised car"), std::string::npos);
    // An unrecognised car gets no extra rear areas.
    const MuddyCarState s = MuddyCar_GetStateForTests(0);
    // The state checked is the last Attach, type 99.
    EXPECT_TRUE(Same(s.aExtra[0], {}) && Same(s.aExtra[1], {}));
}

// ---- Colour tables ----

TEST_F(MuddyCarTest, SnowAndDustTablesOnAnEightEntryPalette)
{
    // Entries 0..7; the rest repeat entry 0, which a tie leaves to the first.
    const DK_PALETTE_ENTRY eight[8] = {{0, 0, 0, 0},       {236, 235, 235, 0}, {161, 147, 89, 0},
                                       {30, 30, 30, 0},    {40, 40, 40, 0},    {100, 100, 100, 0},
                                       {115, 115, 115, 0}, {160, 150, 90, 0}};
    // Entries 8..255 repeat entry 0. A nearest-colour search that reaches them only ties with
    // entry 0, so a lookup can land only on entries 0..7.
    for (int i = 0; i < 256; ++i)
        palette[i] = eight[i < 8 ? i : 0];
    MakeCanvas(8, kSize, kSize, 5);
    // Type 0 is left out here because, by this comment, its snow colour differs; the remap numbers
    // below are worked for (237, 235, 235).
    Attach(1, CanvasRegions(kSize, kSize)); // not type 0: snow is (237, 235, 235)
    const MuddyCarState s = MuddyCar_GetStateForTests(0);
    // Snow: (100, 100, 100) moves 20 units to (111, 111, 111), nearest other entry 6.
    EXPECT_EQ(s.auSnowRemap[5], 6);
    // (115, 115, 115) moves to (126, 126, 126): entry 5 is 26 away on each channel, 7 further.
    EXPECT_EQ(s.auSnowRemap[6], 5);
    // Within 2 of snow the colour stays.
    EXPECT_EQ(s.auSnowRemap[1], 1);
    // Dust (Greece's, 161, 147, 89): within 11 the dust colour itself, nearest entry 2.
    EXPECT_EQ(s.auDustRemap[7], 2);
    EXPECT_EQ(s.auDustRemap[2], 2);
    // (100, 100, 100) moves 30 units: (123, 118, 96), nearest entry 6.
    EXPECT_EQ(s.auDustRemap[5], 6);
    // Australia's dust on car type 5 in 8 bits is Greece's.
    gaTestGameData[GD_STAGE_SELECTION] = 0x03;
    TakeLog();
    Attach(5, CanvasRegions(kSize, kSize));
    EXPECT_NE(TakeLog().find("Greece Dust Colour - as MKII in 8bit"), std::string::npos);
    Attach(1, CanvasRegions(kSize, kSize));
    EXPECT_NE(TakeLog().find("Australia Dust Colour"), std::string::npos);
}

TEST_F(MuddyCarTest, ScratchWordsAndProtectedValuesBySixteenBitFormat)
{
    struct Case
    {
        int nGreenBits;
        BOOL boBGR;
        uint16_t uScratch;
        uint16_t uProtected;
    };
    // (80, 88, 88) cut to 10, 22 (or 11), 11.
    const Case cases[] = {{6, FALSE, 10 * 2048 + 22 * 32 + 11, 1},
                          {6, TRUE, 11 * 2048 + 22 * 32 + 10, 2048},
                          {5, FALSE, 10 * 1024 + 11 * 32 + 11, 1},
                          {5, TRUE, 10 * 1024 + 11 * 32 + 11, 1}};
    // One 16-bit canvas serves all four cases, since only the format passed to Attach changes the
    // expected words.
    MakeCanvas(16, kSize, kSize, 0x1234);
    for (const Case& c : cases)
    {
        Attach(2, CanvasRegions(kSize, kSize), c.nGreenBits, c.boBGR);
        const MuddyCarState s = MuddyCar_GetStateForTests(0);
        EXPECT_EQ(s.uScratchWord, c.uScratch) << c.nGreenBits << c.boBGR;
        EXPECT_EQ(s.auProtected[0], 0);
        EXPECT_EQ(s.auProtected[1], c.uProtected);
    }
    // 8 bits: the nearest index to the scratch colour, the first of a tie.
    GreyPalette();
    // Two identical entries make a tie; the lower index, 200, must win.
    palette[200] = palette[201] = {80, 88, 88, 0};
    MakeCanvas(8, kSize, kSize, 100);
    Attach(2, CanvasRegions(kSize, kSize));
    EXPECT_EQ(MuddyCar_GetStateForTests(0).uScratchIndex, 200);
}

// ---- Painting ----

// Heavy painting of every kind and scrape never touches protected pixels nor writes past the
// texture, in 8 and in 16 bits, on a texture smaller than the regions.
TEST_F(MuddyCarTest, ProtectedPixelsNeverChangeAndNothingIsWrittenOutsideTheTexture)
{
    // The same run at each depth, each with a fresh canvas, palette and Attach.
    for (int nDepth : {8, 16})
    {
        GreyPalette();
        MakeCanvas(nDepth, 48, 40, 0);
        // Stripes of protected and ordinary values.
        const uint16_t protectedValue = nDepth == 8 ? 3 : 1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x)
                Put(x, y, (x + y) % 3 == 0 ? protectedValue : nDepth == 8 ? 120 : 0x4210);
        const std::vector<uint8_t> before = pixels;
        // Regions reaching past the 48 x 40 texture.
        MuddyCarRegions r = CanvasRegions(64, 64);
        Attach(0, r);
        // Each round refills every counter of every kind to 600, paints them, and adds one hit per
        // counter. Twenty rounds give enough hits for scrapes to be drawn as well.
        for (int round = 0; round < 20; ++round)
        {
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 4; ++c)
                    MuddyCar_SetCounterForTests(0, k, c, 600, ONE);
            for (int k = 0; k < 3; ++k)
                MuddyCar_PaintKindForTests(0, k);
            output += CaptureOutput(
                []
                {
                    for (int c = 0; c < 4; ++c)
                        MuddyCar_CountHit(0, c, ONE);
                    MuddyCar_TakeFrame();
                });
            MuddyCar_ScrapeForTests(0);
        }
        int nChanged = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x)
            {
                const size_t at = static_cast<size_t>(y) * pitch + x * nDepth / 8;
                if ((x + y) % 3 == 0)
                {
                    EXPECT_EQ(Get(x, y), protectedValue) << x << "," << y;
                }
                nChanged += std::memcmp(&before[at], &pixels[at], nDepth / 8) != 0;
            }
        // Makes sure painting really happened, so the untouched protected pixels mean something.
        EXPECT_GT(nChanged, 100) << nDepth;
        // The row padding and the row beyond the texture untouched.
        for (int y = 0; y <= 40; ++y)
            for (int b = y < 40 ? 48 * nDepth / 8 : 0; b < pitch; ++b)
                EXPECT_EQ(pixels[static_cast<size_t>(y) * pitch + b], 0xEE) << y << " " << b;
    }
}

TEST_F(MuddyCarTest, ASideAtItsCapTakesNoMoreOfThatKindWhileOthersPaint)
{
    GreyPalette();
    MakeCanvas(8, kSize, kSize, 100);
    MuddyCarRegions r = CanvasRegions(kSize, kSize);
    // An empty floor keeps floor painting out of the pixel counts.
    r.Floor = {};
    Attach(1, r);
    std::vector<uint8_t> before = pixels;
    // Sets the mud level on the left side to the cap of 240, so a full counter must paint nothing
    // there.
    MuddyCar_SetLevelForTests(0, MUDDY_MUD, 0, 240);
    MuddyCar_SetCounterForTests(0, MUDDY_MUD, 0, 60, ONE);
    MuddyCar_PaintKindForTests(0, MUDDY_MUD);
    EXPECT_EQ(Changed(before), 0);
    EXPECT_EQ(MuddyCar_GetStateForTests(0).aanLevel[MUDDY_MUD][0], 240);
    EXPECT_EQ(MuddyCar_GetStateForTests(0).aanCounter[MUDDY_MUD][0], 0) << "cleared all the same";
    MuddyCar_SetCounterForTests(0, MUDDY_DUST, 0, 40, ONE);
    MuddyCar_PaintKindForTests(0, MUDDY_DUST);
    EXPECT_GT(Changed(before), 0) << "the dust still paints";
    // Below the cap the same counter paints, the level rising by counter / 6.
    before = pixels;
    MuddyCar_SetLevelForTests(0, MUDDY_MUD, 0, 0);
    MuddyCar_SetCounterForTests(0, MUDDY_MUD, 0, 60, ONE);
    MuddyCar_PaintKindForTests(0, MUDDY_MUD);
    EXPECT_GT(Changed(before), 0);
    EXPECT_EQ(MuddyCar_GetStateForTests(0).aanLevel[MUDDY_MUD][0], 10);
}

TEST_F(MuddyCarTest, ReversingHoldsTheRearAndTurnsTheSideReachRound)
{
    GreyPalette();
    MakeCanvas(8, 256, 128, 100);
    MuddyCarRegions r = CanvasRegions(256, 128);
    r.Floor = {};
    // Changed pixels left of x = 70 and from x = 240 on.
    const auto ends = [&](const std::vector<uint8_t>& before)
    {
        std::array<int, 2> n = {0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (pixels[static_cast<size_t>(y) * pitch + x] !=
                    before[static_cast<size_t>(y) * pitch + x])
                {
                    n[0] += x < 70;
                    n[1] += x >= 240;
                }
        return n;
    };
    std::array<int, 2> anEnds[2] = {};
    for (int nReverse = 0; nReverse < 2; ++nReverse)
    {
        // Each direction starts from a fresh grey canvas, so the two ends are counted separately.
        MakeCanvas(8, 256, 128, 100);
        Attach(0, r); // type 0: the left side's front at its left edge
        MuddyCar_SetReversingForTests(0, nReverse);
        const std::vector<uint8_t> before = pixels;
        MuddyCar_SetCounterForTests(0, MUDDY_MUD, MUDDYCAR_REAR, 120, ONE);
        MuddyCar_PaintKindForTests(0, MUDDY_MUD);
        EXPECT_EQ(Changed(before) > 0, nReverse == 0) << "the rear, reversing " << nReverse;
        EXPECT_EQ(MuddyCar_GetStateForTests(0).aanCounter[MUDDY_MUD][MUDDYCAR_REAR],
                  nReverse == 0 ? 0 : 120)
            << "held while reversing";
        // The side pass uses rate ONE / 2. The rear counter still holds 120 while reversing, and
        // that pass leaves it held.
        MuddyCar_SetCounterForTests(0, MUDDY_MUD, MUDDYCAR_LEFT, 240, ONE / 2);
        const std::vector<uint8_t> sides = pixels;
        MuddyCar_PaintKindForTests(0, MUDDY_MUD);
        anEnds[nReverse] = ends(sides);
    }
    // Forwards again, the rear held takes its 20 stamps at the next pass.
    const MuddyCarRect rear = r.Rear;
    const std::vector<uint8_t> before = pixels;
    MuddyCar_SetReversingForTests(0, FALSE);
    MuddyCar_PaintKindForTests(0, MUDDY_MUD);
    EXPECT_GT(Changed(before, &rear), 0);
    EXPECT_EQ(MuddyCar_GetStateForTests(0).aanLevel[MUDDY_MUD][MUDDYCAR_REAR], 20);
    EXPECT_EQ(MuddyCar_GetStateForTests(0).aanCounter[MUDDY_MUD][MUDDYCAR_REAR], 0);
    // The side trimmed to 51..256, a reach of 146: forwards from 67 to 213, reversing from 240
    // down to 94 (stamps 32 wide, jittered by up to 8).
    EXPECT_GT(anEnds[0][0], 0);
    EXPECT_EQ(anEnds[0][1], 0);
    EXPECT_EQ(anEnds[1][0], 0);
    EXPECT_GT(anEnds[1][1], 0);
}

// The same 120 ticks of mud, handed over and painted at different frame rates: a frame every
// tick, every 7 or 20 ticks, one of them falling while the car backs out (ticks 40 to 51), and a
// last frame after the last tick. Each pacing lays the same stamps on every counter: a frame
// takes the stamps its counter holds and keeps what is short of a stamp for the next, and the
// rear's mud waits while the car reverses, to be sprayed once it no longer does.
TEST_F(MuddyCarTest, TheMudLaidIsTheSameWhateverTheFrameRate)
{
    GreyPalette();
    MuddyCarRegions r = CanvasRegions(256, 128);
    // Per tick: 2 on the left, 1 on the right, 3 on the first rear counter and 1 on the second.
    constexpr int kTicks = 120;
    // Over 120 ticks this is 240, 120, 360 and 120 units. Each divides by 6 exactly, so every
    // pacing must end with levels 40, 20, 60, 20 and empty counters.
    constexpr int anPerTick[4] = {2, 1, 3, 1};
    struct Case
    {
        const char* pszName;
        int nEvery;  // ticks between frames
        int nOffset; // the first frame after this tick
    };
    const Case cases[] = {
        {"a frame every tick", 1, 0},
        {"a frame every 20 ticks", 20, 19},
        {"a frame every 20 ticks, one while reversing", 20, 4},
        {"a frame every 7 ticks, two while reversing", 7, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        MakeCanvas(8, 256, 128, 100);
        Attach(0, r);
        const std::vector<uint8_t> before = pixels;
        int nReversingFrames = 0;
        auto frame = [&]
        {
            // Counts frames taken while reversing, to confirm the pacings below do differ in that
            // respect.
            nReversingFrames += gaCarBody[0].Reversing != 0;
            output += CaptureOutput(
                []
                {
                    MuddyCar_TakeFrame();
                    MuddyCar_UpdateAll();
                });
        };
        for (int t = 0; t < kTicks; ++t)
        {
            // Ticks 40 to 51 inclusive are spent reversing.
            gaCarBody[0].Reversing = t >= 40 && t < 52 ? 1 : 0;
            for (int k = 0; k < 4; ++k)
                MuddyCar_AddMud(0, k, anPerTick[k], ONE);
            // A frame follows tick nOffset and then every nEvery ticks. For example, offset 19 and
            // every 20 gives frames at 19, 39, ..., 119, none while reversing; offset 4 gives one
            // at 44.
            if (t >= c.nOffset && (t - c.nOffset) % c.nEvery == 0)
                frame();
        }
        // The last frame is taken forwards, so mud the rear held can still be sprayed.
        gaCarBody[0].Reversing = 0;
        frame();
        EXPECT_EQ(nReversingFrames > 0, c.nEvery < 20 || c.nOffset == 4);
        const MuddyCarState s = MuddyCar_GetStateForTests(0);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(s.aanLevel[MUDDY_MUD][k], kTicks * anPerTick[k] / 6) << "counter " << k;
            EXPECT_EQ(s.aanCounter[MUDDY_MUD][k], kTicks * anPerTick[k] % 6) << "counter " << k;
        }
        EXPECT_GT(Changed(before), 0);
    }
    gaCarBody[0].Reversing = 0;
}

TEST_F(MuddyCarTest, AReachOfThirtyTwoPixelsOrLessPaintsNothing)
{
    GreyPalette();
    MuddyCarRegions r = CanvasRegions(kSize, kSize);
    r.Floor = {};
    r.Left = {0, 40, 0, 16}; // 32 long once trimmed
    struct Case
    {
        int32_t xRate;
        bool boPaints;
    };
    // 32 x 0.7 / 0.7 is 32, not more; 32 x 1.0 / 0.7 is 45; below 0.5 nothing.
    for (const Case& c : {Case{Fixed(0.7), false}, Case{ONE, true}, Case{Fixed(0.45), false},
                          Case{Fixed(-1.0), true}})
    {
        MakeCanvas(8, kSize, kSize, 100);
        Attach(0, r);
        const std::vector<uint8_t> before = pixels;
        MuddyCar_SetCounterForTests(0, MUDDY_MUD, MUDDYCAR_LEFT, 60, c.xRate);
        MuddyCar_PaintKindForTests(0, MUDDY_MUD);
        EXPECT_EQ(Changed(before) > 0, c.boPaints) << c.xRate;
    }
}

TEST_F(MuddyCarTest, TheMudBandCopiesEveryThirtySecondPixel)
{
    GreyPalette();
    MakeCanvas(8, 128, 128, 100);
    MuddyCarRegions r = CanvasRegions(128, 128);
    r.Floor = {};
    // Rear rows 40..119 with the band on rows 50..89. Changes in the band are checked against the
    // copying rule, and changes elsewhere are counted as ordinary stamps.
    r.Rear = {0, 128, 40, 120};
    r.nBandTop = 50;
    r.nBandBottom = 90;
    Attach(0, r);
    const std::vector<uint8_t> before = pixels;
    // Thirty passes of 300 on the rear counter, so the band is copied many times over.
    for (int round = 0; round < 30; ++round)
    {
        MuddyCar_SetCounterForTests(0, MUDDY_MUD, MUDDYCAR_REAR, 300, ONE);
        MuddyCar_PaintKindForTests(0, MUDDY_MUD);
    }
    int nInBand = 0, nOutside = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            if (pixels[static_cast<size_t>(y) * pitch + x] ==
                before[static_cast<size_t>(y) * pitch + x])
                continue;
            if (y >= 50 && y < 90)
            {
                ++nInBand;
                // Only pixels whose x × y is a multiple of 32 may change inside the band. For
                // example, (4, 8) may change and (3, 8) may not.
                EXPECT_EQ(x * y % 32, 0) << x << "," << y;
            }
            else
                ++nOutside;
        }
    EXPECT_GT(nInBand, 0);
    EXPECT_GT(nOutside, nInBand);
}

TEST_F(MuddyCarTest, TheUploadHappensOnlyWhenTheTextureChanged)
{
    GreyPalette();
    MakeCanvas(16, kSize, kSize, 0x4210);
    Attach(0, CanvasRegions(kSize, kSize));
    // Nothing has been painted, so the upload must not run.
    MuddyCar_UploadForTests(0);
    EXPECT_EQ(MuddyCar_GetStateForTests(0).nUploads, 0);
    MuddyCar_SetCounterForTests(0, MUDDY_MUD, MUDDYCAR_LEFT, 60, ONE);
    MuddyCar_PaintKindForTests(0, MUDDY_MUD);
    EXPECT_TRUE(MuddyCar_GetStateForTests(0).boChanged);
    MuddyCar_UploadForTests(0);
    // The second call finds nothing changed, so one upload stands for both calls.
    MuddyCar_UploadForTests(0);
    EXPECT_EQ(MuddyCar_GetStateForTests(0).nUploads, 1);
    EXPECT_FALSE(MuddyCar_GetStateForTests(0).boChanged);
}

TEST_F(MuddyCarTest, NothingIsPaintedWhereTheConditionsForbidIt)
{
    struct Case
    {
        const char* pszName;
        int nHardware;
        int nUse3D;
        int32_t boMedium;
        BOOL boOptionA;
        int nState;
        bool boPaints;
    };
    // The name, then the hardware type, 3D bitmaps, medium detail, option A, game state and
    // whether painting is expected. Only the first two cases differ from SetUp's allowed
    // combination in nothing that forbids painting.
    const Case cases[] = {
        {"race", 2, 1, 0, FALSE, GAME_STATE_RACE, true},
        {"state 9", 2, 1, 0, FALSE, 9, true},
        {"palettised hardware", 6, 1, 0, FALSE, GAME_STATE_RACE, false},
        {"no 3D bitmaps", 2, 0, 0, FALSE, GAME_STATE_RACE, false},
        {"medium detail", 2, 1, 1, FALSE, GAME_STATE_RACE, false},
        {"option A", 2, 1, 0, TRUE, GAME_STATE_RACE, false},
        {"state 4", 2, 1, 0, FALSE, 4, false},
        {"state 10", 2, 1, 0, FALSE, 10, false},
    };
    GreyPalette();
    for (const Case& c : cases)
    {
        MakeCanvas(8, kSize, kSize, 100);
        Attach(0, CanvasRegions(kSize, kSize));
        // These are set after Attach, so each case tests the painting pass's own check rather than
        // the set-up's.
        DkSetHardwareType(c.nHardware);
        DkSetUse3DBitmaps(c.nUse3D);
        gboMediumDetailCar = c.boMedium;
        gboDkEngineOptionA = c.boOptionA;
        gDispFrame.nState = c.nState;
        const std::vector<uint8_t> before = pixels;
        MuddyCar_SetCounterForTests(0, MUDDY_MUD, MUDDYCAR_LEFT, 60, ONE);
        // The counter was set directly in the state, so UpdateAll can paint it without a
        // TakeFrame.
        output += CaptureOutput([] { MuddyCar_UpdateAll(); });
        EXPECT_EQ(Changed(before) > 0, c.boPaints) << c.pszName;
        EXPECT_EQ(MuddyCar_GetStateForTests(0).nUploads, c.boPaints ? 1 : 0) << c.pszName;
    }
    // TearDown restores the hardware, 3D and state settings but not these two, so they are cleared
    // here.
    gboMediumDetailCar = 0;
    gboDkEngineOptionA = FALSE;
}

TEST_F(MuddyCarTest, TheWheelsVariantSpreadsTheWorkOverEightFrames)
{
    GreyPalette();
    MakeCanvas(8, kSize, kSize, 100);
    Attach(0, CanvasRegions(kSize, kSize));
    // Frame by frame (counter 0..7): which of player 0's counters are spent, the uploads.
    for (int f = 0; f < 8; ++f)
    {
        const MuddyCarState s = WheelsVariantFrame();
        EXPECT_EQ(s.aanCounter[MUDDY_MUD][0] == 0, f == 0) << f;
        EXPECT_EQ(s.aanCounter[MUDDY_SNOW][0] == 0, f == 0) << f;
        EXPECT_EQ(s.aanCounter[MUDDY_DUST][0] == 0, f == 4) << f;
        EXPECT_EQ(s.anScrapes[0], f >= 2 ? 1 : 0) << f;
        EXPECT_EQ(s.nUploads, f >= 6 ? 1 : 0) << f;
    }
}

// A frame that comes after several ticks takes a turn of the round for each, up to the whole
// round: whatever the frame rate, each job comes round within eight ticks.
TEST_F(MuddyCarTest, TheWheelsVariantTakesATurnForEachTickSinceTheLastFrame)
{
    GreyPalette();
    struct Case
    {
        int nTicks;
        bool boMud, boScrapes, boDust, boUpload; // turns 0, 2, 4 and 6 of player 0
    };
    // Ticks since the last frame, then which of player 0's jobs the test expects done. For
    // example, 3 ticks run turns 0 to 2, so mud and scrapes are done but not dust; 8 or more
    // complete the round.
    const Case cases[] = {
        {0, true, false, false, false}, {1, true, false, false, false},
        {3, true, true, false, false},  {5, true, true, true, false},
        {8, true, true, true, true},    {20, true, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nTicks);
        // Each case restarts the round from its first turn.
        output += CaptureOutput([] { MuddyCar_ResetForTests(); });
        MakeCanvas(8, kSize, kSize, 100);
        Attach(0, CanvasRegions(kSize, kSize));
        gnTicksSinceFrame = c.nTicks;
        const MuddyCarState s = WheelsVariantFrame();
        EXPECT_EQ(s.aanCounter[MUDDY_MUD][0] == 0, c.boMud);
        EXPECT_EQ(s.anScrapes[0], c.boScrapes ? 1 : 0);
        EXPECT_EQ(s.aanCounter[MUDDY_DUST][0] == 0, c.boDust);
        EXPECT_EQ(s.nUploads, c.boUpload ? 1 : 0);
    }
    gnTicksSinceFrame = 0;
}

TEST_F(MuddyCarTest, DepositsAndHitsMoveFromTheTickAtTheHandOver)
{
    GreyPalette();
    MakeCanvas(8, kSize, kSize, 100);
    Attach(0, CanvasRegions(kSize, kSize));
    output += CaptureOutput(
        []
        {
            // Two mud deposits on one counter add up to 5 + 7 = 12. The counter keeps the rate of
            // the later call.
            MuddyCar_AddMud(0, MUDDYCAR_LEFT, 5, ONE / 2);
            MuddyCar_AddMud(0, MUDDYCAR_LEFT, 7, ONE);
            MuddyCar_AddDust(0, MUDDYCAR_REAR, 9, Fixed(1.5));
            // Counter indices 0..3 and players 0..7 are accepted here; the four calls outside
            // those ranges must leave no trace.
            MuddyCar_AddSnow(0, 4, 1, ONE); // refused: no counter 4
            MuddyCar_AddSnow(8, 0, 1, ONE); // refused: no player 8
            MuddyCar_CountHit(0, 4, ONE);   // refused
            MuddyCar_CountHit(-1, 0, ONE);  // refused
            MuddyCar_CountHit(0, 3, ONE);
        });
    // Deposits stay on the tick side until TakeFrame hands them over.
    EXPECT_EQ(MuddyCar_GetStateForTests(0).aanCounter[MUDDY_MUD][0], 0) << "not before";
    MuddyCar_TakeFrame();
    // The hand-over moves what was collected, so a second one finds nothing left to add.
    MuddyCar_TakeFrame(); // a second hand-over brings nothing twice
    const MuddyCarState s = MuddyCar_GetStateForTests(0);
    EXPECT_EQ(s.aanCounter[MUDDY_MUD][0], 12);
    EXPECT_EQ(s.aaxRate[MUDDY_MUD][0], ONE) << "the last rate";
    EXPECT_EQ(s.aanCounter[MUDDY_DUST][2], 9);
    EXPECT_EQ(s.aaxRate[MUDDY_DUST][2], Fixed(1.5));
    EXPECT_EQ(s.anHits[3], 1);
    EXPECT_EQ(s.anHits[0] + s.anHits[1] + s.anHits[2], 0);
    EXPECT_EQ(MuddyCar_GetHitsForTests(), 1);
}

// ---- Clean copy ----

TEST_F(MuddyCarTest, ARestoreGivesBackTheStoredBytesExactlyWithOnePlayer)
{
    for (int nDepth : {8, 16})
    {
        GreyPalette();
        MakeCanvas(nDepth, kSize, kSize, 0);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                Put(x, y, static_cast<uint16_t>(nDepth == 8 ? 5 + (x ^ y) % 200 : x * 977 + y));
        const std::vector<uint8_t> clean = pixels;
        Attach(0, CanvasRegions(kSize, kSize));
        // With one player, StoreCleanCar keeps a copy that the restore can write back.
        gNumberOfPlayers = 1;
        output += CaptureOutput([] { StoreCleanCar(0); });
        for (int k = 0; k < 3; ++k)
            MuddyCar_SetCounterForTests(0, k, MUDDYCAR_LEFT, 300, ONE);
        for (int k = 0; k < 3; ++k)
            MuddyCar_PaintKindForTests(0, k);
        ASSERT_NE(pixels, clean);
        output += CaptureOutput(
            []
            {
                MuddyCar_RestoreCleanCar(0);
                MuddyCar_TakeFrame();
                MuddyCar_UpdateAll();
            });
        EXPECT_EQ(pixels, clean) << nDepth;
        const MuddyCarState s = MuddyCar_GetStateForTests(0);
        // The restore must mark the texture for upload. Depending on the order inside UpdateAll,
        // it may already have been uploaded.
        EXPECT_TRUE(s.boChanged || s.nUploads == 1) << "marked for the upload";
        EXPECT_EQ(s.aanLevel[MUDDY_MUD][0], 0);
    }
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Storing Clean Texture"), std::string::npos);
    EXPECT_NE(log.find("Starting restored texture 16 bit"), std::string::npos);
}

TEST_F(MuddyCarTest, WithTwoPlayersNothingIsStoredAndARestoreOnlyClears)
{
    GreyPalette();
    MakeCanvas(8, kSize, kSize, 100);
    Attach(0, CanvasRegions(kSize, kSize));
    // With two players StoreCleanCar keeps no copy. The restore can then only clear the counters
    // and levels and mark the texture changed.
    gNumberOfPlayers = 2;
    output += CaptureOutput([] { StoreCleanCar(0); });
    MuddyCar_SetCounterForTests(0, MUDDY_MUD, MUDDYCAR_LEFT, 300, ONE);
    MuddyCar_PaintKindForTests(0, MUDDY_MUD);
    // The upload clears boChanged, so the flag checked below can only have come from the restore.
    MuddyCar_UploadForTests(0);
    const std::vector<uint8_t> dirty = pixels;
    // A pending dust counter; finding it 0 afterwards shows the restore cleared it.
    MuddyCar_SetCounterForTests(0, MUDDY_DUST, MUDDYCAR_LEFT, 30, ONE);
    output += CaptureOutput(
        []
        {
            MuddyCar_RestoreCleanCar(0);
            MuddyCar_TakeFrame();
            // Not painted this frame: the restore alone runs.
            gDispFrame.nState = 4;
            MuddyCar_UpdateAll();
        });
    EXPECT_EQ(pixels, dirty);
    const MuddyCarState s = MuddyCar_GetStateForTests(0);
    EXPECT_TRUE(s.boChanged);
    EXPECT_EQ(s.aanCounter[MUDDY_DUST][0], 0);
    EXPECT_EQ(s.aanLevel[MUDDY_MUD][0], 0);
    EXPECT_NE(TakeLog().find("Clean Car for Player : 0"), std::string::npos);
}

// ---- Scrapes ----

TEST_F(MuddyCarTest, ScrapesCountHitsInThreesStayInTheirRegionAndTenFillAStart)
{
    GreyPalette();
    // On the grey ramp, (80, 88, 88) is matched exactly only by index 77. Every scratch must
    // therefore write 77.
    palette[77] = {80, 88, 88, 0};
    MakeCanvas(8, 128, 128, 100);
    MuddyCarRegions r = CanvasRegions(128, 128);
    r.Left = {20, 110, 10, 40};
    Attach(2, r);
    // Two hits draw nothing (and are gone); three draw one.
    std::vector<uint8_t> before = pixels;
    output += CaptureOutput(
        []
        {
            MuddyCar_CountHit(0, 0, ONE);
            MuddyCar_CountHit(0, 0, ONE);
            MuddyCar_TakeFrame();
        });
    MuddyCar_ScrapeForTests(0);
    // Two hits are below the three a scrape needs, and the test expects them dropped rather than
    // carried over.
    EXPECT_EQ(Changed(before), 0);
    EXPECT_EQ(MuddyCar_GetStateForTests(0).anScrapes[0], 0);
    // Three hits on counters 0 and 2 each round. The first ten rounds each draw; rounds 10 and 11
    // find the start full at ten scrapes.
    for (int round = 0; round < 12; ++round)
    {
        before = pixels;
        output += CaptureOutput(
            []
            {
                for (int k = 0; k < 3; ++k)
                {
                    MuddyCar_CountHit(0, 0, ONE);
                    MuddyCar_CountHit(0, 2, ONE);
                }
                MuddyCar_TakeFrame();
            });
        MuddyCar_ScrapeForTests(0);
        EXPECT_EQ(Changed(before) > 0, round < 10) << round;
        // Changes outside the left side are counted; none may appear.
        EXPECT_EQ(Changed(before, &r.Left, true), 0) << "outside the side, round " << round;
    }
    const MuddyCarState s = MuddyCar_GetStateForTests(0);
    EXPECT_EQ(s.anScrapes[0], 10);
    EXPECT_EQ(s.anScrapes[2], 10);
    // Every scratched pixel takes the nearest index.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            EXPECT_TRUE(Get(x, y) == 100 || Get(x, y) == 77) << x << "," << y;
    // A region of no height draws nothing (and divides by nothing).
    r.Right = {0, 100, 50, 50};
    MakeCanvas(8, 128, 128, 100);
    Attach(2, r);
    before = pixels;
    output += CaptureOutput(
        []
        {
            for (int k = 0; k < 3; ++k)
                MuddyCar_CountHit(0, 1, ONE);
            MuddyCar_TakeFrame();
        });
    MuddyCar_ScrapeForTests(0);
    EXPECT_EQ(Changed(before), 0);
}

// ---- Wheels ----

// A body with four wheels, each a model of one level: tread (slot 1 "WHLNORM"), blur (slot 2
// "WHLNORMB") and an arch group (slot 3, the type's arch texture) of the given U, V pairs.
class MuddyWheelsTest : public MuddyCarTest
{
protected:
    void Build(int nCarType, const std::vector<std::pair<float, float>>& arch, bool boTread = true)
    {
        // Texture slots 0 to 4. Slot 1 is named "TYRE" when boTread is false. Slot 3 holds the
        // type's arch texture and slot 4 the second arch texture that type 12 switches to.
        names = {"NONE", boTread ? "WHLNORM" : "TYRE", "WHLNORMB",
                 nCarType == 12 ? "M4RGLASS" : "DORIGLA2", "M4RDGLAS"};
        body = DK_ACTOR{};
        for (int w = 0; w < 4; ++w)
        {
            // The models array is fixed, so the node and actor pointers below stay valid across
            // rebuilds. The arch node points at the vertex vector's buffer, which is not resized
            // after this loop.
            WheelModel& m = models[w];
            m = WheelModel{};
            m.vertices.clear();
            for (const auto& [u, v] : arch)
            {
                DK_VERTEX vertex{};
                // Arch coordinates are given in 1/128 of the arch texture, the unit the set-up's
                // frame lines use.
                vertex.u = u / 128.0f;
                vertex.v = v / 128.0f;
                m.vertices.push_back(vertex);
            }
            m.nodes[0].nTexture = 1;
            m.nodes[1].nTexture = 2;
            m.nodes[2].nTexture = 3;
            m.nodes[2].nNumVertices = static_cast<int32_t>(m.vertices.size());
            m.nodes[2].pVertices = m.vertices.data();
            // Tread, blur and arch nodes are chained in that order as the model's single level.
            // The four wheel actors are chained as the body's children.
            m.nodes[0].pNext = &m.nodes[1];
            m.nodes[1].pNext = &m.nodes[2];
            m.model.aLevels[0].pFirstNode = &m.nodes[0];
            actors[w] = DK_ACTOR{};
            actors[w].uId = static_cast<uint32_t>(w + 1);
            actors[w].uType = 0;
            actors[w].pObject = &m.model;
            actors[w].pNext = w < 3 ? &actors[w + 1] : nullptr;
        }
        body.pChild = &actors[0];
        // The test expects a muddy tread to become 20 with blur 21, and a dusty tread 30 with blur
        // 31. These are entries 2 to 5 of this table.
        const int32_t anIds[6] = {-1, -1, 20, 21, 30, 31};
        output += CaptureOutput(
            [&]
            {
                MuddyCar_InitialiseWheelsForTests(0, nCarType, &body, names.data(),
                                                  static_cast<int>(names.size()), anIds);
            });
    }
    // The vertex's U back in 1/128 units, for comparison with the frame edges.
    float U(int w, int i) const { return models[w].vertices[i].u * 128.0f; }

    struct WheelModel
    {
        DK_MODEL model{};
        DK_MODEL_NODE nodes[3]{};
        std::vector<DK_VERTEX> vertices;
    };
    std::array<WheelModel, 4> models;
    std::array<DK_ACTOR, 4> actors{};
    DK_ACTOR body{};
    std::vector<const char*> names;
};

TEST_F(MuddyWheelsTest, CountsChooseFramesAndTexturesAndCleaningCleans)
{
    Build(0, {{10, 20}, {30, 20}, {10, 40}, {30, 40}});
    struct Step
    {
        const char* pszName;
        int32_t nMud, nDust, nClean;
        int nFrame;
        int nTread; // 1 clean, 20 muddy, 30 dusty
        bool boDusty, boMuddy;
    };
    // Steps run in order on one wheel and its state carries over. For example, mud 24 keeps arch
    // frame 2 and the clean tread 1, while 25 moves to frame 3 and tread 20; 50 reaches frame 4;
    // strong dust takes frame 1 and tread 30.
    const Step steps[] = {
        {"clean", 0, 0, 0, 2, 1, false, false},
        {"a little mud", 24, 0, 0, 2, 1, false, false},
        {"mud stage 2", 25, 0, 0, 3, 20, false, true},
        {"mud stage 3", 50, 0, 0, 4, 20, false, true},
        {"cleaned", 50, 0, 1, 4, 20, false, true}, // cleaned, then mud turns it again
        {"water alone", 0, 0, 1, 2, 1, false, false},
        {"strong dust", 80, 50, 0, 1, 30, true, false},
        {"dust still coming", 80, 60, 0, 1, 30, true, false},
        {"dust stopped, mud", 80, 0, 0, 4, 20, false, true},
    };
    for (const Step& s : steps)
    {
        MuddyCar_SetWheelCountsForTests(0, 0, s.nMud, s.nDust, s.nClean);
        MuddyCar_WheelPassForTests(0);
        const MuddyCarWheelState w = MuddyCar_GetWheelStateForTests(0);
        EXPECT_EQ(w.anArchFrame[0], s.nFrame) << s.pszName;
        EXPECT_EQ(w.anTreadTexture[0], s.nTread) << s.pszName;
        // The clean blur is slot 2, otherwise the blur is one past the tread.
        EXPECT_EQ(w.anBlurTexture[0], s.nTread == 1 ? 2 : s.nTread + 1) << s.pszName;
        EXPECT_EQ(w.aboDusty[0] != 0, s.boDusty) << s.pszName;
        EXPECT_EQ(w.aboMuddy[0] != 0, s.boMuddy) << s.pszName;
    }
    // The cleaning step cleaned before the mud turned it again.
    MuddyCar_SetWheelCountsForTests(0, 0, 0, 0, 1);
    MuddyCar_WheelPassForTests(0);
    EXPECT_TRUE(MuddyCar_GetWheelStateForTests(0).aboClean[0]);
}

TEST_F(MuddyWheelsTest, CornerGroupsFormWithinFiveOfTheLowestAndMoveOneVertexAFrame)
{
    // U 10 and 14 are low, 30 high; V 20 and 25 low, 40 high.
    Build(0, {{10, 20}, {14, 25}, {30, 20}, {10, 40}, {30, 40}, {30, 41}});
    MuddyCarWheelState w = MuddyCar_GetWheelStateForTests(0);
    // With the lows within 5 of the lowest, U splits into {10, 14} and {30}, and V into {20, 25}
    // and {40, 41}. Corners then hold (10,20),(14,25) for low-low; (30,20) and (10,40) for the
    // mixed corners; and (30,40),(30,41) for high-high.
    EXPECT_EQ((std::array<int32_t, 4>{w.anGroupSize[0][0], w.anGroupSize[0][1], w.anGroupSize[0][2],
                                      w.anGroupSize[0][3]}),
              (std::array<int32_t, 4>{2, 1, 1, 2}));
    // The refresh after the set-up rewrites every vertex: frame 2 of type 0 is U 58-78.
    MuddyCar_SetWheelCountsForTests(0, 0, 0, 0, 0);
    MuddyCar_WheelPassForTests(0);
    EXPECT_FLOAT_EQ(U(0, 0), 58.0f);
    EXPECT_FLOAT_EQ(U(0, 1), 58.0f);
    EXPECT_FLOAT_EQ(U(0, 4), 78.0f);
    // Then one vertex of each group a frame.
    for (DK_VERTEX& v : models[0].vertices)
        v.u = 0.0f;
    MuddyCar_WheelPassForTests(0);
    int nMoved = 0;
    for (size_t i = 0; i < models[0].vertices.size(); ++i)
        nMoved += U(0, static_cast<int>(i)) != 0.0f;
    // Four groups, each moving one vertex in this pass.
    EXPECT_EQ(nMoved, 4);
    // Car type 12 rewrites them all every frame.
    Build(12, {{10, 20}, {14, 25}, {30, 20}, {10, 40}, {30, 40}, {30, 41}});
    MuddyCar_WheelPassForTests(0);
    for (DK_VERTEX& v : models[0].vertices)
        v.u = 0.0f;
    MuddyCar_WheelPassForTests(0);
    for (size_t i = 0; i < models[0].vertices.size(); ++i)
        EXPECT_NE(U(0, static_cast<int>(i)), 0.0f) << i;
    // The second arch texture for frames 3 and 4 of type 12.
    MuddyCar_SetWheelCountsForTests(0, 0, 60, 0, 0);
    MuddyCar_WheelPassForTests(0);
    // Mud 60 takes type 12 to a frame on its second arch texture, slot 4.
    EXPECT_EQ(models[0].nodes[2].nTexture, 4);
}

TEST_F(MuddyWheelsTest, AGroupHoldsTwentyVerticesAndWithoutTreadFacesNothingSwitches)
{
    // Twenty-five vertices at one point all fall in the low-low corner, which is capped at 20.
    std::vector<std::pair<float, float>> many(25, {10.0f, 20.0f});
    Build(0, many);
    EXPECT_EQ(MuddyCar_GetWheelStateForTests(0).anGroupSize[0][0], 20);
    EXPECT_NE(TakeLog().find("more than 20 arch vertices"), std::string::npos);

    // Without the "WHLNORM" name the tread faces are not found, so switching is turned off.
    Build(0, {{10, 20}}, false);
    EXPECT_FALSE(MuddyCar_GetWheelStateForTests(0).boSwitching);
    EXPECT_NE(TakeLog().find("Failed to locate wheel segments no wheel texture switches"),
              std::string::npos);
    MuddyCar_SetWheelCountsForTests(0, 0, 100, 0, 0);
    MuddyCar_WheelPassForTests(0);
    // Heavy mud with switching off leaves the tread and blur slots as built.
    EXPECT_EQ(models[0].nodes[0].nTexture, 1);
    EXPECT_EQ(models[0].nodes[1].nTexture, 2);
}

// The data kit's region files read as the game reads them, every type passing its count check.
// The data kit's rally liveries as palettised bodies, painted over and over with mud on the
// sides and then with dust: the body's own paint (not only its dark sill) ends up brown with mud
// in many places, and dusty in as many, much nearer the dust's colour than it was.
TEST_F(MuddyCarTest, TheDataKitsLiveriesGetDirtyInEightBits)
{
    const auto distance = [](const DK_PALETTE_ENTRY& c, int r, int g, int b)
    { return std::hypot(c.red - r, c.green - g, c.blue - b); };
    for (int nType : {0, 1, 4, 6})
    {
        SCOPED_TRACE(nType);
        const std::vector<uint8_t> bmp = datakit::RallyLiveryBmp(nType);
        // A BMP's 14-byte file header and 40-byte info header, then a 256-entry, 4-byte colour
        // table, all come before the pixels.
        ASSERT_GT(bmp.size(), 54u + 4 * 256);
        MakeCanvas(8, 256, 256, 0);
        std::vector<uint8_t> rows(256 * 256);
        ASSERT_TRUE(
            ExtractPixels(bmp.data(), static_cast<uint32_t>(bmp.size()), rows.data(), 8, 256, 256));
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                Put(x, y, rows[static_cast<size_t>(y) * 256 + x]);
        // The colour table after the 40-byte header, blue, green, red and a spare byte each.
        const uint32_t uColours = bmp[46] | bmp[47] << 8;
        palette.fill({0, 0, 0, 0});
        for (uint32_t i = 0; i < std::min(uColours, 256u); ++i)
            palette[i] = {bmp[54 + 4 * i + 2], bmp[54 + 4 * i + 1], bmp[54 + 4 * i], 0};
        // The paint: the colour most of the flanks wear.
        std::array<int, 256> anUses{};
        // Rows 0 to 191 are the ones this test treats as the flanks. They are also the only rows
        // counted below.
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 256; ++x)
                ++anUses[rows[static_cast<size_t>(y) * 256 + x]];
        const uint8_t uPaint =
            static_cast<uint8_t>(std::max_element(anUses.begin(), anUses.end()) - anUses.begin());
        const DK_PALETTE_ENTRY paint = palette[uPaint];
        Attach(nType, Read(datakit::MuddyRegionText(nType), nType));
        const auto count = [&](auto&& is)
        {
            int n = 0;
            // Counts pixels that wore the paint colour before painting and whose current colour
            // now passes the test.
            for (int y = 0; y < 192; ++y)
                for (int x = 0; x < 256; ++x)
                    n += rows[static_cast<size_t>(y) * 256 + x] == uPaint && is(palette[Get(x, y)])
                             ? 1
                             : 0;
            return n;
        };
        // Eight passes of 60 on each side, so mud covers much of the paint.
        for (int nRound = 0; nRound < 8; ++nRound)
        {
            MuddyCar_SetCounterForTests(0, MUDDY_MUD, MUDDYCAR_LEFT, 60, ONE);
            MuddyCar_SetCounterForTests(0, MUDDY_MUD, MUDDYCAR_RIGHT, 60, ONE);
            MuddyCar_PaintKindForTests(0, MUDDY_MUD);
        }
        // Our mud is (96, 72, 44), its stamps' shades darker.
        EXPECT_GT(
            count([&](const DK_PALETTE_ENTRY& c)
                  { return c.red > c.green && c.green > c.blue && c.red < 110 && c.red > 35; }),
            500)
            << "paint under mud";
        // Twenty passes of dust over the mud, for the second count.
        for (int nRound = 0; nRound < 20; ++nRound)
        {
            MuddyCar_SetCounterForTests(0, MUDDY_DUST, MUDDYCAR_LEFT, 40, ONE);
            MuddyCar_SetCounterForTests(0, MUDDY_DUST, MUDDYCAR_RIGHT, 40, ONE);
            MuddyCar_PaintKindForTests(0, MUDDY_DUST);
        }
        // Greece's dust, (161, 147, 89).
        const double dPaint = distance(paint, 161, 147, 89);
        // A pixel counts if it is now closer to the dust colour than half the paint's own distance
        // from it.
        EXPECT_GT(count([&](const DK_PALETTE_ENTRY& c)
                        { return distance(c, 161, 147, 89) < dPaint / 2; }),
                  500)
            << "paint under dust";
    }
}

TEST_F(MuddyCarTest, TheDataKitsRegionFilesPassTheirChecks)
{
    // Every data-kit type must pass the reader's count check. The log goes to output and is not
    // examined.
    for (int t = 0; t < datakit::kMuddyCarTypes; ++t)
    {
        BOOL boOk = FALSE;
        output += CaptureOutput([&] { Read(datakit::MuddyRegionText(t), t, &boOk); });
        EXPECT_TRUE(boOk) << t;
    }
}

} // namespace
