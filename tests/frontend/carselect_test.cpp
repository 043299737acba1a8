// The car selection on the data kit's demo installation: which cars each difficulty allows, the
// set-up menus' car list, the model view's tilt and turn, when the 3D car is shown over its
// badge, the car palettes of an 8-bit display, the stats panel's text, a missing model, and a
// set-up menu's car item drawing the turning car into its badge.

#include "frontend/carselect.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "frontend/fedraw.h"
#include "frontend/screenwipe.h"
#include "frontend/setupmenus.h"
#include "frontend/startup.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/frontend/surface_pixels.h"
#include "tools/datakit/frontend_texts.h"

namespace
{

namespace fs = std::filesystem;

constexpr int kKeyF9 = 0x78;
constexpr int kKeyF10 = 0x79;
// The badge stands this far right of the info panel: near it, or 0.225 of a 640-pixel screen.
constexpr int kNearBadge = 278;
constexpr int kFarBadge = 144;
constexpr int kBadgeW = 182;
constexpr int kBadgeH = 128;

// Types a car byte or a remote player could bring that are not in the table.
constexpr int kOutsideTypes[] = {-1, 14, 15, 255, INT_MIN, INT_MAX};

uint8_t& Byte(int nOffset)
{
    return reinterpret_cast<uint8_t*>(pGameInfo)[nOffset];
}

void SetDifficulty(int nDifficulty)
{
    Byte(32) = static_cast<uint8_t>((Byte(32) & ~0x18) | (nDifficulty << 3));
}

// A set of car types as bits.
uint32_t Types(std::initializer_list<int> types)
{
    uint32_t u = 0;
    for (int n : types)
        u |= 1u << n;
    return u;
}
constexpr uint32_t kEveryType = (1u << CAR_TYPES) - 1;

std::vector<uint16_t> Read(DK_SURFACE* pSurface)
{
    return ReadPixels16(pSurface);
}
std::vector<uint16_t> Back()
{
    return Read(&d2d->BackSurface);
}
// The frame the display shows after a flip.
std::vector<uint16_t> Shown()
{
    return Read(d2d->boFullScreen ? &d2d->PrimarySurface : &d2d->BackSurface);
}

void FillBack(uint16_t uValue)
{
    FillPixels16(&d2d->BackSurface, uValue);
}

// What a drawing leaves on a back surface filled with one colour first.
template <typename Fn> std::vector<uint16_t> DrawnAlone(Fn draw)
{
    FillBack(0x0841);
    draw();
    return Back();
}

// How many pixels differ (all of them when the sizes do).
int Differing(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    if (a.size() != b.size())
        return static_cast<int>(std::max(a.size(), b.size()));
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

// How many pixels of a 640-pixel-wide screen differ inside a rectangle, and in a band of
// nMargin pixels around it.
struct Difference
{
    int nInside = 0;
    int nAround = 0;
};
Difference Compare(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                   const DK_RECT& rect, int nMargin)
{
    Difference d;
    const auto within = [](int x, int y, int x0, int y0, int w, int h)
    { return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h; };
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        if (a[i] == b[i])
            continue;
        const int x = static_cast<int>(i % 640), y = static_cast<int>(i / 640);
        if (within(x, y, rect.x, rect.y, rect.w, rect.h))
            ++d.nInside;
        else if (within(x, y, rect.x - nMargin, rect.y - nMargin, rect.w + 2 * nMargin,
                        rect.h + 2 * nMargin))
            ++d.nAround;
    }
    return d;
}

class CarSelectTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        CarSelect_ResetForTests();
        SetupMenus_ResetForTests();
        FrontendTest::SetUp();
        m_uReportsBefore = DkGetReportCount();
    }
    void TearDown() override
    {
        WinKeysReset();
        FrontendTest::TearDown();
        // The models and pictures went with the heaps.
        CarSelect_ResetForTests();
        SetupMenus_ResetForTests();
        Frontend_ResetDrawingForTests();
    }

    uint32_t NewReports() const { return DkGetReportCount() - m_uReportsBefore; }

    // The front end built and its pan over, so that the panel's place on the screen holds.
    void BuildToInput()
    {
        Build();
        TickUntilInput();
    }

    // The championship set-up entered from the main menu, its items come to rest and its car
    // item made current; two frames drawn since.
    void EnterTheChampionshipsCarItem()
    {
        BuildToInput();
        DkMenu_SetPendingMenu(&gChampionshipSetupMenu);
        Step();
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), &gChampionshipSetupMenu);
        for (int n = 0; n < 40 && !gChampionshipSetupMenu.uNavigateAllowed; ++n)
            Step();
        ASSERT_TRUE(gChampionshipSetupMenu.uNavigateAllowed);
        // From the OK item, round to the first: the car.
        Press(DK_VK_DOWN);
        Step();
        Step();
        ASSERT_EQ(CurrentItem()->nId, SETUP_ID_CAR_1);
    }
    static const DK_MENU_ITEM* CurrentItem()
    {
        return &gChampionshipSetupMenu.aItems[gChampionshipSetupMenu.nCurrentItem];
    }

    // Puts the info panel where its point lands on pixel (x, y) of the screen, the pan's offset
    // included.
    static void PlacePanelAt(int nX, int nY)
    {
        int32_t xCentreX = 0, xCentreY = 0, xScale = 0;
        ScreenWipe_GetCentre(&xCentreX, &xCentreY, &xScale);
        const auto fraction = [](int nPixel, int nSize)
        { return static_cast<int32_t>(std::ceil(nPixel * 65536.0 / nSize)); };
        gFrontendInfoPanel = FrontendPoint{fraction(nX, d2d->nWidth) - xCentreX,
                                           fraction(nY, d2d->nHeight) - xCentreY};
        int nAtX = 0, nAtY = 0;
        Frontend_GetInfoPanelPixels(&nAtX, &nAtY);
        ASSERT_EQ(nAtX, nX);
        ASSERT_EQ(nAtY, nY);
    }
    // Puts the panel so that the badge's corner lands on (x, y).
    static void PlaceBadgeAt(int nX, int nY, bool boNear)
    {
        PlacePanelAt(nX - (boNear ? kNearBadge : kFarBadge), nY);
    }

    static void Draw(int nType, bool boNear = true, bool boTurning = true)
    {
        CarSelect_DrawCarModel(nType, TRUE, boNear ? TRUE : FALSE, boTurning ? TRUE : FALSE);
    }

    // The file of the front end's disc, found without regard to case as the game finds it.
    fs::path DiscFile(const std::string& relative) const
    {
        fs::path at = env.Path("disc/new_fe");
        const auto lower = [](std::string s)
        {
            for (char& c : s)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        for (const fs::path& part : fs::path(relative))
        {
            fs::path next;
            if (fs::is_directory(at))
                for (const auto& entry : fs::directory_iterator(at))
                    if (lower(entry.path().filename().string()) == lower(part.string()))
                        next = entry.path();
            if (next.empty())
                return {};
            at = next;
        }
        return at;
    }

    uint32_t m_uReportsBefore = 0;
};

// --- Which cars, in which order

struct AvailabilityCase
{
    const char* pszWhat;
    int nDifficulty;
    uint8_t uKitCars; // byte 43
    uint8_t uMode;    // byte 384
    uint32_t uAllowed;
};

// Availability looks at the difficulty, byte 43 bit 0 and the mode only: every case opens all
// the bonus cars of the list, which changes nothing.
TEST_F(CarSelectTest, TheDifficultyDecidesWhichCarsMayBeTaken)
{
    const uint32_t uKit = Types({1, 2, 7, 11});
    const uint32_t uStandard = Types({0, 6, 9, 10});
    const uint32_t uBonus = Types({3, 4, 5, 8, 12, 13});
    const AvailabilityCase cases[] = {
        {"easy, everything opened, time trial", 0, 0xFF, 2, uKit},
        {"easy, nothing opened, championship", 0, 0x00, 0, uKit},
        {"medium, championship", 1, 0x00, 0, uStandard},
        {"medium, rally", 1, 0x00, 1, uStandard},
        {"medium, rally, kit cars opened", 1, 0x01, 1, uStandard | uKit},
        {"medium, rally, every bit but the kit cars'", 1, 0xFE, 1, uStandard},
        {"medium, time trial", 1, 0x00, 2, uStandard | uBonus},
        {"medium, time trial, kit cars opened", 1, 0x01, 2, kEveryType},
        {"medium, time trial with a loaded game's progress bits", 1, 0x00, 0xFE,
         uStandard | uBonus},
        {"medium, mode 3 is not the time trial", 1, 0x00, 3, uStandard},
        {"hard, nothing opened", 2, 0x00, 0, kEveryType},
        {"hard, rally", 2, 0x00, 1, kEveryType},
        {"difficulty 3, everything opened, time trial", 3, 0xFF, 2, 0},
    };
    Byte(44) = 0x3F;
    Byte(48) = 0xFF;
    for (const AvailabilityCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        SetDifficulty(c.nDifficulty);
        Byte(43) = c.uKitCars;
        Byte(384) = c.uMode;
        for (int nType = 0; nType < CAR_TYPES; ++nType)
            EXPECT_EQ(CarSelect_IsCarAvailable(nType) != FALSE, ((c.uAllowed >> nType) & 1) != 0)
                << "type " << nType;
        for (int nType : kOutsideTypes)
            EXPECT_FALSE(CarSelect_IsCarAvailable(nType)) << "type " << nType;
    }
}

struct ListCase
{
    uint8_t uBonus;   // byte 44
    uint8_t uClassic; // byte 48
    std::vector<int> extra;
};

TEST_F(CarSelectTest, TheListHasTheStandardCarsThenTheBonusCarsOpened)
{
    const std::vector<int> standard = {0, 6, 10, 9, 11, 1, 7, 2};
    const ListCase cases[] = {
        {0x00, 0x00, {}},
        {0x01, 0x00, {5}},
        {0x02, 0x00, {4}},
        {0x04, 0x00, {8}},
        {0x08, 0x00, {3}},
        {0x10, 0x00, {12}},
        {0x20, 0x00, {13}},
        {0x2A, 0x00, {4, 3, 13}},
        {0x3F, 0x00, {5, 4, 8, 3, 12, 13}},
        // Bits 6 and 7 open nothing.
        {0xC0, 0x00, {}},
        {0xFF, 0x00, {5, 4, 8, 3, 12, 13}},
        // Byte 48 bit 3 opens the first four, whatever byte 44 says of them, and only once.
        {0x00, 0x08, {5, 4, 8, 3}},
        {0x05, 0x08, {5, 4, 8, 3}},
        {0x20, 0x08, {5, 4, 8, 3, 13}},
        {0x30, 0xFF, {5, 4, 8, 3, 12, 13}},
        {0x00, 0xF7, {}},
        {0x10, 0xF7, {12}},
    };
    for (const ListCase& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "byte 44 " << int{c.uBonus} << ", byte 48 " << int{c.uClassic});
        Byte(44) = c.uBonus;
        Byte(48) = c.uClassic;
        // Filled past the end, so that a write beyond the count shows.
        int anList[CAR_TYPES + 2];
        std::fill(std::begin(anList), std::end(anList), 99);
        const int n = CarSelect_BuildCarList(anList);
        std::vector<int> expected = standard;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(std::vector<int>(anList, anList + std::clamp(n, 0, CAR_TYPES)), expected);
        EXPECT_EQ(n, static_cast<int>(expected.size()));
        for (int i = n; i < CAR_TYPES + 2; ++i)
            EXPECT_EQ(anList[i], 99) << "entry " << i << " written";
    }
}

// --- Types outside the table

TEST_F(CarSelectTest, TypesOutsideTheTableHaveNoEntryAndDrawNothing)
{
    BuildToInput();
    Frontend_ApplyPendingPalette();
    PlaceBadgeAt(200, 100, true);
    Draw(0);
    const int nPending = Frontend_GetPendingPaletteSlot();
    const int32_t nTurn = CarSelect_GetTurn();
    const DK_RECT viewport = gFrontendViewport;
    const std::vector<uint16_t> blank = DrawnAlone([] {});
    for (int nType : kOutsideTypes)
    {
        SCOPED_TRACE(testing::Message() << "type " << nType);
        EXPECT_EQ(CarTable_Get(nType), nullptr);
        EXPECT_STREQ(CarTable_GetFullName(nType), "");
        EXPECT_STREQ(CarTable_GetShortName(nType), "");
        EXPECT_EQ(CarSelect_GetActor(nType), nullptr);
        EXPECT_FALSE(CarSelect_IsModelShown(nType));
        CarSelect_LoadCarModel(nType);
        EXPECT_EQ(CarSelect_GetActor(nType), nullptr);

        for (BOOL boTurning : {TRUE, FALSE})
            EXPECT_EQ(Differing(DrawnAlone(
                                    [&] { CarSelect_DrawCarModel(nType, FALSE, TRUE, boTurning); }),
                                blank),
                      0)
                << "the model drew";
        for (BOOL boAvailable : {TRUE, FALSE})
            EXPECT_EQ(Differing(DrawnAlone(
                                    [&] {
                                        CarSelect_DrawCarStats(nType, gFrontendInfoPanel.xX,
                                                               gFrontendInfoPanel.xY, 17,
                                                               boAvailable);
                                    }),
                                blank),
                      0)
                << "the stats drew";
        EXPECT_EQ(CarSelect_GetLastCar(), 0);
        EXPECT_EQ(Frontend_GetPendingPaletteSlot(), nPending);
        EXPECT_EQ(CarSelect_GetTurn(), nTurn);
        EXPECT_EQ(gFrontendViewport.x, viewport.x);
        EXPECT_EQ(gFrontendViewport.y, viewport.y);
    }
    // The table's own ends.
    ASSERT_NE(CarTable_Get(0), nullptr);
    ASSERT_NE(CarTable_Get(13), nullptr);
    EXPECT_STREQ(CarTable_GetFullName(13), "SANRYU ALCYNA GT4 WRC");
    EXPECT_STREQ(CarTable_GetShortName(0), "VANTERA");
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// --- The model view

struct TiltCase
{
    const char* pszWhat;
    int32_t nFrom;
    bool boF9, boF10;
    bool boTurning;
    int nFrames;
    int32_t nTo;
};

// From -227 down in steps of 11 while above -910: the 63rd step ends at -920; up from there
// while below -113: the 74th ends at -106.
TEST_F(CarSelectTest, F9AndF10TiltTheViewAStepAFrameWithinItsBounds)
{
    BuildToInput();
    PlaceBadgeAt(200, 100, true);
    ASSERT_EQ(CarSelect_GetTilt(), CAR_TILT_START);
    const TiltCase cases[] = {
        {"no key", -227, false, false, true, 5, -227},
        {"F9 for a frame", -227, true, false, true, 1, -238},
        {"F9 until one step before the bound", -238, true, false, true, 61, -909},
        {"F9 past the bound by one step", -909, true, false, true, 1, -920},
        {"F9 held long", -920, true, false, true, 30, -920},
        {"F10 for a frame", -920, false, true, true, 1, -909},
        {"F10 until one step before the bound", -909, false, true, true, 72, -117},
        {"F10 past the bound by one step", -117, false, true, true, 1, -106},
        {"F10 held long", -106, false, true, true, 30, -106},
        {"F9 for three frames from the top", -106, true, false, true, 3, -139},
        {"both keys: F9 goes first", -139, true, true, true, 2, -161},
        {"a still car does not tilt", -161, true, false, false, 4, -161},
    };
    for (const TiltCase& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_EQ(CarSelect_GetTilt(), c.nFrom);
        WinKeyEvent(kKeyF9, c.boF9 ? TRUE : FALSE);
        WinKeyEvent(kKeyF10, c.boF10 ? TRUE : FALSE);
        for (int n = 0; n < c.nFrames; ++n)
            Draw(0, true, c.boTurning);
        EXPECT_EQ(CarSelect_GetTilt(), c.nTo);
    }
    WinKeyEvent(kKeyF9, FALSE);
    WinKeyEvent(kKeyF10, FALSE);
    // Any car's frame tilts the one view.
    WinKeyEvent(kKeyF10, TRUE);
    Draw(7);
    Draw(12);
    WinKeyEvent(kKeyF10, FALSE);
    EXPECT_EQ(CarSelect_GetTilt(), -139);
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// The turn goes on 22 a turning frame, round past a whole turn; a still car stands at 682 and
// stands 0.4 further along -x, as the actor's placement shows.
TEST_F(CarSelectTest, ACarTurnsEachTurningFrameAndAStillCarStandsPosed)
{
    BuildToInput();
    PlaceBadgeAt(200, 100, true);
    DK_ACTOR* pActor = CarSelect_GetActor(3);
    ASSERT_NE(pActor, nullptr);
    const auto position = [pActor]
    {
        DK_VECTOR v{};
        FfMatGetRow(&v, &pActor->Local, 3);
        return v;
    };
    ASSERT_EQ(CarSelect_GetTurn(), 0);

    Draw(3);
    EXPECT_EQ(CarSelect_GetTurn(), 22);
    const DK_VECTOR turning = position();
    for (int n = 0; n < 185; ++n)
        Draw(3);
    EXPECT_EQ(CarSelect_GetTurn(), 186 * 22);
    EXPECT_EQ(position().x, turning.x) << "the turn does not move the car";
    Draw(3);
    EXPECT_EQ(CarSelect_GetTurn(), (187 * 22) & 4095);

    for (int n = 0; n < 3; ++n)
    {
        Draw(3, true, false);
        EXPECT_EQ(CarSelect_GetTurn(), CAR_STILL_TURN);
    }
    const DK_VECTOR still = position();
    EXPECT_EQ(still.x - turning.x, -0x6666);
    EXPECT_EQ(still.y, turning.y);
    EXPECT_EQ(still.z, turning.z);
    // Turning again starts from the pose.
    Draw(3);
    Draw(3);
    EXPECT_EQ(CarSelect_GetTurn(), CAR_STILL_TURN + 44);
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// --- When the 3D car is shown

struct ShownStep
{
    const char* pszWhat;
    int nX, nY; // where the badge's corner is put (640x480)
    bool boNear;
    bool boShown;
};

// Shown only in a frame whose badge stands where it stood in the last, with the 0.285 x 0.267
// rectangle (182 x 128 pixels here) at it inside the screen; the car is then rendered into the
// badge's rectangle.
TEST_F(CarSelectTest, TheModelIsShownOnlyOnceItsBadgeStandsStillOnTheScreen)
{
    BuildToInput();
    const ShownStep steps[] = {
        {"the first frame", 100, 60, true, false},
        {"the same place", 100, 60, true, true},
        {"still there", 100, 60, true, true},
        {"the panel moved a pixel", 101, 60, true, false},
        {"there again", 101, 60, true, true},
        {"the same badge place far from the panel", 101, 60, false, true},
        {"the panel moved down", 101, 61, false, false},
        {"there again, far", 101, 61, false, true},
        {"the right edge", 640 - kBadgeW, 200, true, false},
        {"at the right edge", 640 - kBadgeW, 200, true, true},
        {"a pixel past the right edge", 641 - kBadgeW, 200, true, false},
        {"still past it", 641 - kBadgeW, 200, true, false},
        {"the bottom edge", 10, 480 - kBadgeH, false, false},
        {"at the bottom edge", 10, 480 - kBadgeH, false, true},
        {"a pixel past the bottom", 10, 481 - kBadgeH, false, false},
        {"still past it", 10, 481 - kBadgeH, false, false},
        {"the left edge", 0, 0, true, false},
        {"at the top left corner", 0, 0, true, true},
        {"a pixel left of the screen", -1, 0, true, false},
        {"still left of it", -1, 0, true, false},
        {"a pixel above the screen", 0, -1, false, false},
        {"still above it", 0, -1, false, false},
    };
    for (const ShownStep& s : steps)
    {
        SCOPED_TRACE(s.pszWhat);
        PlaceBadgeAt(s.nX, s.nY, s.boNear);
        gFrontendViewport = DK_RECT{0, 0, 640, 480};
        Draw(0, s.boNear);
        EXPECT_EQ(CarSelect_IsModelShown(0) != FALSE, s.boShown);
        for (int nType = 1; nType < CAR_TYPES; ++nType)
            EXPECT_FALSE(CarSelect_IsModelShown(nType)) << "type " << nType;
        const DK_RECT expected = s.boShown ? DK_RECT{static_cast<int16_t>(s.nX),
                                                     static_cast<int16_t>(s.nY), kBadgeW, kBadgeH}
                                           : DK_RECT{0, 0, 640, 480};
        EXPECT_EQ(gFrontendViewport.x, expected.x);
        EXPECT_EQ(gFrontendViewport.y, expected.y);
        EXPECT_EQ(gFrontendViewport.w, expected.w);
        EXPECT_EQ(gFrontendViewport.h, expected.h);
    }

    // A still car follows the same rule; a menu entered starts over.
    PlaceBadgeAt(50, 50, true);
    Draw(0, true, false);
    Draw(0, true, false);
    EXPECT_TRUE(CarSelect_IsModelShown(0));
    CarSelect_SetCarView(nullptr, nullptr);
    Draw(0, true, false);
    EXPECT_FALSE(CarSelect_IsModelShown(0));

    // A frame shows the car, the render after it hides it.
    Draw(0);
    ASSERT_TRUE(CarSelect_IsModelShown(0));
    Step();
    EXPECT_FALSE(CarSelect_IsModelShown(0));
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// The badge is blitted beside the panel, near it or further right, whether the model shows or
// not.
TEST_F(CarSelectTest, TheBadgeIsDrawnBesideThePanel)
{
    BuildToInput();
    for (int nType : {0, 8, 13})
        ASSERT_NE(gFrontendSprites.apCarLogos[nType], nullptr) << "type " << nType;
    for (bool boNear : {true, false})
        for (int nType : {0, 8, 13})
        {
            SCOPED_TRACE(testing::Message() << "type " << nType << (boNear ? " near" : " far"));
            PlacePanelAt(120, 80);
            const int nX = 120 + (boNear ? kNearBadge : kFarBadge);
            DK_SURFACE* pLogo = gFrontendSprites.apCarLogos[nType];
            const std::vector<uint16_t> expected =
                DrawnAlone([&] { DkBlitSurfaceAt(pLogo, nX, 80, nullptr, 0); });
            ASSERT_GT(Differing(expected, DrawnAlone([] {})), 0) << "the badge is see-through";
            EXPECT_EQ(Differing(DrawnAlone([&] { Draw(nType, boNear); }), expected), 0);
            EXPECT_EQ(Differing(DrawnAlone([&] { Draw(nType, boNear); }), expected), 0) << "shown";
        }
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// --- The car palettes

class CarPaletteTest : public CarSelectTest
{
protected:
    void SetUp() override
    {
        displayOptions.bits = 8;
        displayOptions.hardwareType = 6;
        CarSelectTest::SetUp();
    }
};

struct PaletteStep
{
    const char* pszWhat;
    int nCar;  // the car drawn, or -1
    int nFlag; // the flag drawn, or -1
    int nPending;
};

// The palette is selected when the car drawn changes, not at every frame: the test shows another
// palette in between, which the same car drawn again leaves. A flag takes the palette and makes
// the next car select again, and the other way round.
TEST_F(CarPaletteTest, AnEightBitDisplaySelectsTheCarsPaletteOncePerChange)
{
    BuildToInput();
    ASSERT_EQ(d2d->nBitsPerPixel, 8);
    PlaceBadgeAt(200, 100, true);
    Frontend_ApplyPendingPalette();
    const PaletteStep steps[] = {
        {"the first car", 0, -1, 18},
        {"the same car", 0, -1, -1},
        {"another car", 5, -1, 23},
        {"the same car", 5, -1, -1},
        {"back to the first", 0, -1, 18},
        {"the last car", 13, -1, 31},
        {"a flag", -1, 3, 4},
        {"the same car as before the flag", 13, -1, 31},
        {"the same flag as before the car", -1, 3, 4},
        {"the flag again", -1, 3, -1},
        {"the car after the flag", 13, -1, 31},
        {"the same car", 13, -1, -1},
    };
    for (const PaletteStep& s : steps)
    {
        SCOPED_TRACE(s.pszWhat);
        // Another palette shown, so that a selection of the last one would show.
        Frontend_SelectPalette(0, PALETTE_GROUP_DISK);
        Frontend_ApplyPendingPalette();
        ASSERT_EQ(Frontend_GetAppliedPaletteSlot(), 0);
        if (s.nCar >= 0)
            Draw(s.nCar);
        else
            Frontend_DrawFlag(s.nFlag, TRUE);
        EXPECT_EQ(Frontend_GetPendingPaletteSlot(), s.nPending);
        if (s.nCar >= 0)
        {
            EXPECT_EQ(CarSelect_GetLastCar(), s.nCar);
        }
        Frontend_ApplyPendingPalette();
    }
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// In the set-up the frame shows the palette of what the current item draws: the car's, the OK
// item's chequered flag's, and the car's again.
TEST_F(CarPaletteTest, InTheSetUpTheCarAndTheFlagTakeThePaletteInTurn)
{
    EnterTheChampionshipsCarItem();
    const int nType = SetupMenus_GetListedCar(CurrentItem()->nValue);
    ASSERT_GE(nType, 0);
    EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), 18 + nType);
    Press(DK_VK_UP);
    ASSERT_EQ(CurrentItem()->nId, SETUP_ID_OK);
    EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), 10);
    Press(DK_VK_DOWN);
    ASSERT_EQ(CurrentItem()->nId, SETUP_ID_CAR_1);
    EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), 18 + nType);
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

TEST_F(CarSelectTest, ASixteenBitDisplaySelectsNoCarPalette)
{
    BuildToInput();
    ASSERT_EQ(d2d->nBitsPerPixel, 16);
    PlaceBadgeAt(200, 100, true);
    const int nPending = Frontend_GetPendingPaletteSlot();
    const int nApplied = Frontend_GetAppliedPaletteSlot();
    for (int nType : {0, 5, 0, 13, 13, 2})
    {
        SCOPED_TRACE(testing::Message() << "type " << nType);
        Draw(nType);
        EXPECT_EQ(CarSelect_GetLastCar(), nType);
        EXPECT_EQ(Frontend_GetPendingPaletteSlot(), nPending);
        EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), nApplied);
    }
    Step();
    EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), nApplied);
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// --- The stats panel

struct CarFigures
{
    const char* pszShort;
    int nPower, nWheelbase, nDrive;
};
constexpr CarFigures kFigures[CAR_TYPES] = {
    {"VANTERA", 300, 2520, 0}, {"SALMA", 230, 2440, 1},  {"ORTENSA", 240, 2450, 1},
    {"TORQUAD", 560, 2197, 0}, {"KV220", 560, 2530, 0},  {"MK II", 160, 2407, 2},
    {"SABRAN", 300, 2500, 0},  {"PIKA", 250, 2431, 1},   {"ALTISSIMA", 420, 2490, 0},
    {"MERIDAN", 290, 2465, 0}, {"TALVEN", 290, 2550, 0}, {"LUMIER", 250, 2468, 1},
    {"M4R", 460, 2346, 0},     {"ALCYNA", 330, 2545, 0},
};

// The panel's text is read off the back surface: what the stats draw must be pixel for pixel
// what the info panel draws with the text worked out here from the language file's English
// wording, in the set-up's panel style. Dropping the text's last character must show, or the
// comparison would prove nothing.
TEST_F(CarSelectTest, TheStatsPanelShowsTheCarsFiguresOrWhyItCannotBeTaken)
{
    BuildToInput();
    const std::vector<std::string> texts = datakit::FrontEndLanguageTexts(0);
    ASSERT_GT(texts.size(), 170u);
    PlacePanelAt(40, 60);
    const int32_t xX = gFrontendInfoPanel.xX, xY = gFrontendInfoPanel.xY;
    const auto check =
        [&](int nType, BOOL boAvailable, const std::string& heading, const std::string& body)
    {
        const auto panel = [&](const std::string& text)
        {
            return DrawnAlone(
                [&] {
                    Frontend_DrawInfoPanel(xX, xY, 17, nullptr, nullptr, heading.c_str(),
                                           text.c_str());
                });
        };
        const std::vector<uint16_t> expected = panel(body);
        ASSERT_GT(Differing(expected, panel(body.substr(0, body.size() - 1))), 0)
            << "the text is not seen";
        EXPECT_EQ(
            Differing(DrawnAlone([&] { CarSelect_DrawCarStats(nType, xX, xY, 17, boAvailable); }),
                      expected),
            0)
            << "not \"" << heading << "\" over \"" << body << "\"";
    };

    SetDifficulty(2);
    for (int nType = 0; nType < CAR_TYPES; ++nType)
    {
        SCOPED_TRACE(testing::Message() << "type " << nType);
        const CarFigures& f = kFigures[nType];
        const std::string body = texts[169] + ": " + std::to_string(f.nPower) + " BHP^" +
                                 texts[170] + ": " + std::to_string(f.nWheelbase) + " MM^" +
                                 texts[115 + f.nDrive];
        check(nType, TRUE, f.pszShort, body);
    }
    struct Refusal
    {
        int nDifficulty;
        std::string text;
    };
    const Refusal refusals[] = {
        {0, texts[118]}, {1, texts[119]}, {2, "OH MY GOD!!!"}, {3, "OH MY GOD!!!"}};
    for (const Refusal& r : refusals)
        for (int nType : {4, 11})
        {
            SCOPED_TRACE(testing::Message()
                         << "difficulty " << r.nDifficulty << ", type " << nType);
            SetDifficulty(r.nDifficulty);
            check(nType, FALSE, kFigures[nType].pszShort, r.text);
        }
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// --- A missing model

TEST_F(CarSelectTest, AMissingModelLeavesTheBadgeAloneAndIsLoggedOnce)
{
    constexpr int kMissing = 4;
    const fs::path model = DiscFile("Objects/Cars/KV220.c3d");
    ASSERT_FALSE(model.empty()) << "the installation has no model for the car";
    ASSERT_TRUE(fs::remove(model));
    BuildToInput();
    for (int nType = 0; nType < CAR_TYPES; ++nType)
        EXPECT_EQ(CarSelect_GetActor(nType) == nullptr, nType == kMissing) << "type " << nType;
    ASSERT_NE(gFrontendSprites.apCarLogos[kMissing], nullptr);

    // The badge alone, frame after frame; the car still counts as drawn.
    PlacePanelAt(100, 100);
    const std::vector<uint16_t> badge = DrawnAlone(
        [] {
            DkBlitSurfaceAt(gFrontendSprites.apCarLogos[kMissing], 100 + kNearBadge, 100, nullptr,
                            0);
        });
    for (int n = 0; n < 3; ++n)
    {
        EXPECT_EQ(Differing(DrawnAlone([] { Draw(kMissing); }), badge), 0);
        EXPECT_FALSE(CarSelect_IsModelShown(kMissing));
        EXPECT_EQ(CarSelect_GetLastCar(), kMissing);
    }
    // A frame draws without it; the other cars still show.
    Step();
    Draw(6);
    Draw(6);
    EXPECT_TRUE(CarSelect_IsModelShown(6));
    Step();

    // A later build looks again but says nothing more.
    CarSelect_ResetModels();
    CarSelect_LoadModels();
    EXPECT_EQ(CarSelect_GetActor(kMissing), nullptr);
    EXPECT_NE(CarSelect_GetActor(6), nullptr);
    const std::string log = Log();
    EXPECT_EQ(CountOf(log, "KV220.c3d"), 1) << log;
    EXPECT_EQ(CountOf(log, "Objects\\Cars\\KV220.c3d"), 1) << log;
    EXPECT_EQ(CountOf(log, "Objects\\Cars\\"), 1) << "another model was named\n" << log;
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// --- In a set-up menu

// The championship's car item, once current and with the panel come to rest, shows its car
// turning over its badge: between two frames the pixels inside the badge's rectangle change,
// those in a band around it do not.
TEST_F(CarSelectTest, TheCarItemShowsItsTurningCarInsideItsBadge)
{
    EnterTheChampionshipsCarItem();
    const DK_MENU_ITEM* pCurrent = CurrentItem();
    const int nType = SetupMenus_GetListedCar(pCurrent->nValue);
    ASSERT_GE(nType, 0);
    EXPECT_EQ(CarSelect_GetLastCar(), nType);

    int nPanelX = 0, nPanelY = 0;
    Frontend_GetInfoPanelPixels(&nPanelX, &nPanelY);
    const DK_RECT badge{static_cast<int16_t>(nPanelX + kFarBadge), static_cast<int16_t>(nPanelY),
                        kBadgeW, kBadgeH};
    EXPECT_EQ(gFrontendViewport.x, badge.x);
    EXPECT_EQ(gFrontendViewport.y, badge.y);

    const int32_t nTurn = CarSelect_GetTurn();
    const std::vector<uint16_t> first = Shown();
    Step();
    EXPECT_EQ(CarSelect_GetTurn(), (nTurn + CAR_TURN_STEP) & 4095);
    const Difference d = Compare(first, Shown(), badge, 16);
    EXPECT_GT(d.nInside, 0) << "the car did not turn inside its badge";
    EXPECT_EQ(d.nAround, 0) << "the car was drawn outside its badge";
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// The gearbox item under a car item shows that car's panel and turning car: the car item's
// latest choice, whatever it drew last.
TEST_F(CarSelectTest, TheGearboxItemShowsTheCarOfTheItemAboveIt)
{
    EnterTheChampionshipsCarItem();
    const int nFirst = SetupMenus_GetListedCar(CurrentItem()->nValue);
    Press(DK_VK_RIGHT);
    const int nSecond = SetupMenus_GetListedCar(CurrentItem()->nValue);
    ASSERT_GE(nSecond, 0);
    ASSERT_NE(nSecond, nFirst);
    EXPECT_EQ(CarSelect_GetLastCar(), nSecond);

    Press(DK_VK_DOWN);
    ASSERT_EQ(CurrentItem()->nId, SETUP_ID_GEARBOX_1);
    const int32_t nTurn = CarSelect_GetTurn();
    Step();
    Step();
    EXPECT_EQ(CarSelect_GetLastCar(), nSecond);
    EXPECT_EQ(CarSelect_GetTurn(), (nTurn + 2 * CAR_TURN_STEP) & 4095) << "the car stood";
    // Within a frame, after the menu's drawing: the car is shown.
    DkMenu_Draw(&gChampionshipSetupMenu);
    EXPECT_TRUE(CarSelect_IsModelShown(nSecond));
    EXPECT_FALSE(CarSelect_IsModelShown(nFirst));
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

} // namespace
