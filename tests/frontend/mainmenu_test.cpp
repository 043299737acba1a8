// The main menu on the data kit's demo installation: the carousel's turns and the keys they
// allow, the label panel at the carousel's angle, the item that comes back, what leaving does,
// the variant icons and objects, the spinning object, the text of the input phase, and the
// build's pictures, of which only the optional ones may be missing.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_heap.h"
#include "engine/include/dk_services.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "frontend/fedraw.h"
#include "frontend/mainmenu.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"
#include "game/data/config.h"
#include "tests/frontend/frontend_fixture.h"
#include "tests/frontend/menu_keys.h"
#include "tests/frontend/surface_pixels.h"
#include "tools/datakit/config_writer.h"

namespace
{

namespace fs = std::filesystem;

constexpr int kItems = 7;
constexpr int kQuit = 6;
constexpr int32_t kTurn = 0x10000;
constexpr int32_t kItemAngles[kItems] = {0, 10558, 18750, 29491, 40413, 48423, 56069};
constexpr int kItemIcons[kItems] = {0, 0, 1, 2, 3, 4, 5};
constexpr int kSpanish = 3;

constexpr KeyFlags kTurning{1, 1, 0, 0};

// The keys the main menu takes.
KeyFlags Flags()
{
    return MenuKeyFlags(&gMainMenu);
}

// A 16-bit surface's pixels.
struct Pixels
{
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint16_t> values;
    uint16_t At(int x, int y) const { return values[static_cast<size_t>(y) * nWidth + x]; }
};

Pixels Read(DK_SURFACE* pSurface)
{
    Pixels p;
    if (pSurface == nullptr)
        return p;
    p.nWidth = pSurface->rect.w;
    p.nHeight = pSurface->rect.h;
    p.values = ReadPixels16(pSurface);
    if (p.values.size() != static_cast<size_t>(p.nWidth) * p.nHeight)
        p = Pixels{};
    return p;
}

void Fill(DK_SURFACE* pSurface, uint16_t uValue)
{
    FillPixels16(pSurface, uValue);
}

// A picture of the front end's disc made into a surface as the menus make theirs.
DK_SURFACE* LoadPicture(const std::string& name)
{
    void* pData = DkMallocLoadFile(name.c_str(), DKLF_CD);
    if (pData == nullptr)
        return nullptr;
    DK_SURFACE* pSurface = DkImageToSurface(nullptr, pData, DkGetLastFileSize(),
                                            ITS_CREATE_SURFACE | ITS_KEEP_INDICES);
    DkHeapFree(pData);
    return pSurface;
}

class MainMenuTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        m_uReportsBefore = DkGetReportCount();
    }
    void TearDown() override
    {
        DkSetWipesInstant(FALSE);
        FrontendTest::TearDown();
    }

    // Reports made since the test began (standard error shows them only with DEZOR_DEBUG=1).
    uint32_t NewReports() const { return DkGetReportCount() - m_uReportsBefore; }

    // The configuration file the first entry reads: the defaults with some bytes changed.
    void WriteConfig(const std::string& entries) const
    {
        const std::string dir = env.DriveC() + "/Dezor/save";
        fs::create_directories(dir);
        datakit::WriteConfigFile(dir + "/diVevov.cfg", entries);
    }
    static std::string Graphics(bool boAnimatedWipes)
    {
        uint8_t u = datakit::DefaultConfig()[16] & ~GRAPHICS_WIPES;
        if (boAnimatedWipes)
            u |= GRAPHICS_WIPES;
        return "16=" + std::to_string(u);
    }

    // A file of the front end's disc, found without regard to case as the game finds it (a
    // folder's name may stand in more than one case); empty when there is none.
    fs::path DiscFile(const std::string& relative) const
    {
        std::vector<std::string> parts;
        for (const fs::path& part : fs::path(relative))
            parts.push_back(part.string());
        return Find(env.Path("disc/new_fe"), parts, 0);
    }
    static fs::path Find(const fs::path& at, const std::vector<std::string>& parts, size_t i)
    {
        if (i == parts.size())
            return at;
        const auto lower = [](std::string s)
        {
            for (char& c : s)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        if (fs::is_directory(at))
            for (const auto& entry : fs::directory_iterator(at))
                if (lower(entry.path().filename().string()) == lower(parts[i]))
                {
                    const fs::path found = Find(entry.path(), parts, i + 1);
                    if (!found.empty())
                        return found;
                }
        return {};
    }
    void Remove(const std::string& relative) const
    {
        const fs::path file = DiscFile(relative);
        ASSERT_FALSE(file.empty()) << relative << " is not in the installation";
        ASSERT_TRUE(fs::remove(file)) << file;
    }

    // The display the build is to open, in place of the fixture's 640x480 in 16 bits. An 8-bit
    // display is what the software class of hardware gets.
    static void UseDisplay(int nWidth, int nHeight, int nBits)
    {
        const DdMode modes[] = {
            {static_cast<DWORD>(nWidth), static_cast<DWORD>(nHeight), static_cast<DWORD>(nBits)}};
        DdSetModesForTests(modes, 1, 0x7E0);
        DkForgetDisplayCapabilities();
        DkSetHardwareType(nBits == 8 ? 6 : 0);
    }

    // A tick and the frame the main thread draws after it.
    void BuildToInput()
    {
        Build();
        TickUntilInput();
        ASSERT_EQ(gpFrontendMenu.load(), &gMainMenu);
    }
    // Ticks (each drawn) until the turn is over and the menu may be left again.
    void WaitForTurn()
    {
        for (int n = 0; n < 20 && Flags() != kAllKeys; ++n)
            Step();
        ASSERT_EQ(Flags(), kAllKeys);
    }
    // Turns the carousel to an item, the shorter way round, an item at a time.
    void GoTo(int nItem)
    {
        for (int n = 0; n < kItems && gMainMenu.nCurrentItem != nItem; ++n)
        {
            const int nAhead = (nItem - gMainMenu.nCurrentItem + kItems) % kItems;
            Press(nAhead <= kItems / 2 ? DK_VK_RIGHT : DK_VK_LEFT);
            WaitForTurn();
        }
        ASSERT_EQ(gMainMenu.nCurrentItem, nItem);
    }

    uint32_t m_uReportsBefore = 0;
};

// --- The carousel

struct TurnCase
{
    const char* pszWhat;
    int nFrom;
    int nKey;
    int nTo;
    // The carousel's angle after the tick of the key, before the turn's first step.
    int32_t xBefore;
    // The turn animated rather than at once.
    bool boAnimated;
};
void PrintTo(const TurnCase& c, std::ostream* os)
{
    *os << c.pszWhat;
}

class CarouselTurnTest : public MainMenuTest, public testing::WithParamInterface<TurnCase>
{
};

// A key turns the carousel to the next item over eight ticks, during which the menu cannot be
// left; across the ends the angle is put a turn on or back first. The menu makes the wipes
// start at their ends while it is up, so with the record's animated pans the angle reaches the
// item at the turn's first step; the animated rows turn the wipes back on to follow the path.
TEST_P(CarouselTurnTest, TheAngleTurnsToTheItemAndTheMenuCannotBeLeftMeanwhile)
{
    const TurnCase& c = GetParam();
    WriteConfig(Graphics(true));
    BuildToInput();
    GoTo(c.nFrom);
    EXPECT_EQ(MainMenu_GetCarouselAngle(), kItemAngles[c.nFrom]);
    EXPECT_EQ(Flags(), kAllKeys);
    if (c.boAnimated)
        DkSetWipesInstant(FALSE);

    Press(c.nKey);
    ASSERT_EQ(gMainMenu.nCurrentItem, c.nTo);
    EXPECT_EQ(MainMenu_GetCarouselAngle(), c.xBefore);
    EXPECT_EQ(Flags(), kTurning);
    const int32_t xTarget = kItemAngles[c.nTo];
    int32_t xLast = c.xBefore;
    for (int nTick = 1; nTick <= MAIN_MENU_TURN_TICKS; ++nTick)
    {
        Step();
        const int32_t xAngle = MainMenu_GetCarouselAngle();
        if (!c.boAnimated || nTick == MAIN_MENU_TURN_TICKS)
            EXPECT_EQ(xAngle, xTarget) << "tick " << nTick;
        else
        {
            // Each step strictly nearer the item, never past it.
            EXPECT_LT(std::abs(xTarget - xAngle), std::abs(xTarget - xLast)) << "tick " << nTick;
            EXPECT_EQ(xTarget - xAngle > 0, xTarget - c.xBefore > 0) << "tick " << nTick;
        }
        xLast = xAngle;
        EXPECT_EQ(Flags(), kTurning) << "tick " << nTick;
    }
    Step();
    EXPECT_EQ(Flags(), kAllKeys);
    EXPECT_EQ(MainMenu_GetCarouselAngle(), xTarget);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarouselTurnTest,
    testing::Values(
        TurnCase{"right from the championship to the rally", 0, DK_VK_RIGHT, 1, 0, false},
        TurnCase{"left from the rally to the championship", 1, DK_VK_LEFT, 0, 10558, false},
        TurnCase{"right from the load game to the quit", 5, DK_VK_RIGHT, 6, 48423, false},
        TurnCase{"left from the first item to the last", 0, DK_VK_LEFT, 6, -kTurn, false},
        TurnCase{"right from the last item to the first", 6, DK_VK_RIGHT, 0, 56069 + kTurn, false},
        TurnCase{"animated, right from the time trial", 2, DK_VK_RIGHT, 3, 18750, true},
        TurnCase{"animated, left from the options", 4, DK_VK_LEFT, 3, 40413, true},
        TurnCase{"animated, left from the first item to the last", 0, DK_VK_LEFT, 6, -kTurn, true},
        TurnCase{"animated, right from the last item to the first", 6, DK_VK_RIGHT, 0,
                 56069 + kTurn, true}));

// --- The label panel

// Where an item's label sits in the label and shadow pictures and on the screen.
struct PanelPlace
{
    int nSourceY, nHeight, nX, nY;
};
constexpr PanelPlace kPanels[kItems] = {
    {0, 45, 178, 394},   {46, 31, 221, 410},  {78, 35, 208, 400}, {114, 42, 188, 395},
    {157, 32, 210, 405}, {190, 28, 226, 409}, {219, 37, 233, 406}};
// Spanish and Italian set the rally and time trial labels apart differently.
PanelPlace PanelOf(int nItem, int nLanguage)
{
    if (nLanguage == 3 || nLanguage == 4)
    {
        if (nItem == 1)
            return {46, 26, 221, 410};
        if (nItem == 2)
            return {72, 41, 208, 400};
    }
    return kPanels[nItem];
}

// The first and last angles (16.16 turns) whose whole degrees are those of the angle.
int32_t FirstOfDegree(int32_t xAngle)
{
    const int64_t nDegree = static_cast<int64_t>(xAngle) * 360 / 65536;
    return static_cast<int32_t>((nDegree * 65536 + 359) / 360);
}
int32_t LastOfDegree(int32_t xAngle)
{
    const int64_t nDegree = static_cast<int64_t>(xAngle) * 360 / 65536;
    return static_cast<int32_t>(((nDegree + 1) * 65536 + 359) / 360 - 1);
}

struct PanelCase
{
    const char* pszWhat;
    int nLanguage;
    const char* pszFolder;
    // A picture taken out of the installation, or null.
    const char* pszRemoved;
};
void PrintTo(const PanelCase& c, std::ostream* os)
{
    *os << c.pszWhat;
}

class ModePanelTest : public MainMenuTest, public testing::WithParamInterface<PanelCase>
{
};

// The panel of an item is drawn only while the carousel stands in the item's whole degree: the
// shadow two pixels down and right, the item's animation picture over it, and the label over
// both, each see-through where its picture is; without the label picture, the shadow alone.
TEST_P(ModePanelTest, TheLabelItsShadowAndThePictureLandWhereTheItemsPanelGoes)
{
    const PanelCase& c = GetParam();
    WriteConfig("32=" + std::to_string(0x20 | c.nLanguage));
    if (c.pszRemoved != nullptr)
        Remove(c.pszRemoved);
    BuildToInput();
    ASSERT_EQ(pGameInfo->Options.uLanguage & 7, c.nLanguage);

    const std::string folder = std::string("IMAGES\\MAINOPTS\\") + c.pszFolder + "\\";
    const Pixels labels = Read(LoadPicture(folder + "main_sel.bmp"));
    const Pixels shadows = Read(LoadPicture(folder + "main_shd.bmp"));
    const bool boLabels = c.pszRemoved == nullptr;
    ASSERT_EQ(!labels.values.empty(), boLabels);
    ASSERT_FALSE(shadows.values.empty());
    std::vector<Pixels> animations;
    for (int nItem = 0; nItem < kItems; ++nItem)
    {
        animations.push_back(
            Read(LoadPicture(folder + "ANIM\\" + c.pszFolder + std::to_string(nItem) + ".bmp")));
        ASSERT_FALSE(animations.back().values.empty()) << "item " << nItem;
    }

    DK_SURFACE* pBack = &d2d->BackSurface;
    const int nWidth = d2d->nWidth, nHeight = d2d->nHeight;
    const uint32_t uReports = DkGetReportCount();
    constexpr uint16_t kBackground = 0xF81F;
    for (int nItem = 0; nItem < kItems; ++nItem)
    {
        SCOPED_TRACE("item " + std::to_string(nItem));
        const Pixels& animation = animations[nItem];
        const PanelPlace panel = PanelOf(nItem, c.nLanguage);

        std::vector<uint16_t> expected(static_cast<size_t>(nWidth) * nHeight, kBackground);
        int nLabelPixels = 0;
        const auto put =
            [&](const Pixels& from, int nFromY, int w, int h, int nX, int nY, int* pnCount)
        {
            for (int y = 0; y < h && nFromY + y < from.nHeight; ++y)
                for (int x = 0; x < w && x < from.nWidth; ++x)
                {
                    const uint16_t u = from.At(x, nFromY + y);
                    if (u == 0 || nX + x >= nWidth || nY + y >= nHeight)
                        continue;
                    expected[static_cast<size_t>(nY + y) * nWidth + nX + x] = u;
                    if (pnCount != nullptr)
                        ++*pnCount;
                }
        };
        put(shadows, panel.nSourceY, 256, panel.nHeight, panel.nX + 2, panel.nY + 2, nullptr);
        if (boLabels)
        {
            put(animation, 0, 400, 400, 128, 40, nullptr);
            put(labels, panel.nSourceY, 256, panel.nHeight, panel.nX, panel.nY, &nLabelPixels);
            ASSERT_GT(nLabelPixels, 0) << "the item's label row is empty";
        }
        const std::vector<uint16_t> nothing(expected.size(), kBackground);

        const int32_t xAngle = kItemAngles[nItem];
        const struct
        {
            int32_t xAngle;
            bool boShown;
        } aAngles[] = {{xAngle, true},
                       {FirstOfDegree(xAngle), true},
                       {LastOfDegree(xAngle), true},
                       {FirstOfDegree(xAngle) - 1, false},
                       {LastOfDegree(xAngle) + 1, false},
                       {kItemAngles[(nItem + 1) % kItems], false}};
        for (const auto& a : aAngles)
        {
            Fill(pBack, kBackground);
            MainMenu_DrawModePanel(a.xAngle, nItem);
            const Pixels drawn = Read(pBack);
            const std::vector<uint16_t>& want = a.boShown ? expected : nothing;
            size_t nDiffer = 0, nFirst = 0;
            for (size_t i = 0; i < want.size(); ++i)
                if (drawn.values[i] != want[i] && nDiffer++ == 0)
                    nFirst = i;
            EXPECT_EQ(nDiffer, 0u)
                << "angle " << a.xAngle << (a.boShown ? "" : " (no panel)")
                << ": first difference at (" << nFirst % nWidth << ", " << nFirst / nWidth << ")";
        }
    }
    EXPECT_EQ(DkGetReportCount(), uReports) << DkGetLastReportMessage();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModePanelTest,
    testing::Values(PanelCase{"English", 0, "ENGLISH", nullptr},
                    PanelCase{"Spanish, whose rally and time trial rows differ", kSpanish,
                              "SPANISH", nullptr},
                    PanelCase{"English without its label picture", 0, "ENGLISH",
                              "IMAGES/MAINOPTS/ENGLISH/main_sel.bmp"}));

// The label rows by language: Spanish and Italian move the rally's and the time trial's apart.
TEST(MainMenuPanelSource, SpanishAndItalianUseTheirOwnRowsForTheRallyAndTheTimeTrial)
{
    const struct
    {
        int nItem, nLanguage;
        int16_t anRect[4];
    } aCases[] = {
        {0, 0, {0, 0, 256, 45}},   {1, 0, {0, 46, 256, 31}},  {2, 0, {0, 78, 256, 35}},
        {1, 2, {0, 46, 256, 31}},  {2, 1, {0, 78, 256, 35}},  {1, 3, {0, 46, 256, 26}},
        {2, 3, {0, 72, 256, 41}},  {1, 4, {0, 46, 256, 26}},  {2, 4, {0, 72, 256, 41}},
        {3, 4, {0, 114, 256, 42}}, {6, 3, {0, 219, 256, 37}}, {0, 4, {0, 0, 256, 45}},
    };
    for (const auto& c : aCases)
    {
        int16_t anRect[4] = {-1, -1, -1, -1};
        MainMenu_GetPanelSource(c.nItem, c.nLanguage, anRect);
        EXPECT_EQ(std::vector<int16_t>(anRect, anRect + 4),
                  std::vector<int16_t>(c.anRect, c.anRect + 4))
            << "item " << c.nItem << ", language " << c.nLanguage;
    }
}

// --- Coming back and leaving

struct ReturnCase
{
    int nStored;
    int nShown;
};
void PrintTo(const ReturnCase& c, std::ostream* os)
{
    *os << "stored " << c.nStored << ", shown " << c.nShown;
}

class ReturnTest : public MainMenuTest, public testing::WithParamInterface<ReturnCase>
{
};

// The record keeps the item chosen last, which the menu shows again; the quit item comes back
// as the championship.
TEST_P(ReturnTest, TheMenuShowsTheItemTheRecordKept)
{
    const ReturnCase& c = GetParam();
    WriteConfig(Graphics(true) + ",36=" + std::to_string(c.nStored));
    BuildToInput();
    EXPECT_EQ(gMainMenu.nCurrentItem, c.nShown);
    EXPECT_EQ(pGameInfo->Options.uMainItem, c.nShown);
    WaitForTurn();
    EXPECT_EQ(MainMenu_GetCarouselAngle(), kItemAngles[c.nShown]);
    const int32_t nSpin = MainMenu_GetModeAngle(c.nShown);
    Step();
    EXPECT_EQ(MainMenu_GetModeAngle(c.nShown), (nSpin + MAIN_MENU_SPIN_STEP) & 4095)
        << "the item's object spins";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReturnTest,
                         testing::Values(ReturnCase{0, 0}, ReturnCase{2, 2}, ReturnCase{5, 5},
                                         ReturnCase{kQuit, 0}));

TEST_F(MainMenuTest, BackFromAMenuTheItemThatLedThereIsShown)
{
    WriteConfig(Graphics(true));
    BuildToInput();
    GoTo(4);
    Press(DK_VK_RETURN);
    TickUntilInput();
    ASSERT_EQ(gpFrontendMenu.load(), &gOptionsMenu) << Frontend_GetMenuName(gpFrontendMenu);
    // The options' items swing in before its keys come on.
    for (int n = 0; n < 40 && !gOptionsMenu.uBackAllowed; ++n)
        Step();
    Press(DK_VK_ESCAPE);
    TickUntilInput();
    ASSERT_EQ(gpFrontendMenu.load(), &gMainMenu) << Frontend_GetMenuName(gpFrontendMenu);
    EXPECT_EQ(gMainMenu.nCurrentItem, 4);
    EXPECT_FALSE(MainMenu_IsLeaving());
    Step();
    EXPECT_EQ(MainMenu_GetCarouselAngle(), kItemAngles[4]);
    EXPECT_EQ(Flags(), kAllKeys) << "no turn on the way back";
}

struct LeaveCase
{
    const char* pszWhat;
    bool boAnimatedWipes;
    int nBits;
    int nItem;
};
void PrintTo(const LeaveCase& c, std::ostream* os)
{
    *os << c.pszWhat;
}

class LeaveTest : public MainMenuTest, public testing::WithParamInterface<LeaveCase>
{
};

// Leaving puts the pans back as the record has them (the menu itself has them start at their
// ends), keeps the icon palette the menu showed for the menus that follow, and stops the icon
// and the object.
TEST_P(LeaveTest, ThePansFollowTheRecordAndTheIconPaletteIsKept)
{
    const LeaveCase& c = GetParam();
    UseDisplay(640, 480, c.nBits);
    WriteConfig(Graphics(c.boAnimatedWipes));
    BuildToInput();
    ASSERT_EQ(d2d->nBitsPerPixel, c.nBits);
    GoTo(c.nItem);
    Step();
    if (c.nBits == 8)
    {
        EXPECT_EQ(Frontend_GetAppliedPaletteSlot(), 11 + kItemIcons[c.nItem])
            << "the icon's palette shows";
    }

    Press(DK_VK_RETURN);
    ASSERT_EQ(gnMenuTickPhase.load(), MENU_TICK_MOVE);
    EXPECT_TRUE(MainMenu_IsLeaving());
    if (c.nBits == 8)
    {
        // The applied slot is the item's icon palette, counted from the flags' group.
        EXPECT_EQ(MainMenu_GetLeavingPaletteIndex(), 11 + kItemIcons[c.nItem] - 1);
    }
    const int32_t nSpin = MainMenu_GetModeAngle(c.nItem);

    Step(); // the move starts the pan
    Step(); // its first step
    const MenuPosition* pTo = ScreenWipe_GetMenuPosition(gpFrontendNextMenu.load());
    ASSERT_NE(pTo, nullptr);
    int32_t xX = 0, xY = 0;
    ScreenWipe_GetCentreRaw(&xX, &xY);
    EXPECT_EQ(xX == pTo->xX && xY == pTo->xY, !c.boAnimatedWipes)
        << "the pan's first step is at its end exactly when the pans are not animated";
    EXPECT_EQ(MainMenu_GetModeAngle(c.nItem), nSpin) << "the object stopped";
    EXPECT_FALSE(MainMenu_IsModeShown(c.nItem));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaveTest,
    testing::Values(LeaveCase{"animated pans, to the options", true, 16, 4},
                    LeaveCase{"pans at once, to the options", false, 16, 4},
                    LeaveCase{"animated pans, 8 bits, to the time trial", true, 8, 2},
                    LeaveCase{"pans at once, 8 bits, to the load game", false, 8, 5},
                    LeaveCase{"pans at once, 8 bits, to the championship", false, 8, 0}));

// --- The mode objects and the text of the input phase

// The build and a tour of the items draw the objects without a report.
TEST_F(MainMenuTest, OnlyTheCurrentItemsObjectIsShownAndItSpinsEachDrawnFrame)
{
    BuildToInput();
    for (int n = 0; n < MAIN_MENU_MODE_OBJECTS; ++n)
        ASSERT_NE(MainMenu_GetModeActor(n), nullptr) << "object " << n;
    for (int nItem : {0, 2, 5, kQuit})
    {
        SCOPED_TRACE("item " + std::to_string(nItem));
        GoTo(nItem);
        int32_t anBefore[MAIN_MENU_MODE_OBJECTS];
        for (int n = 0; n < MAIN_MENU_MODE_OBJECTS; ++n)
            anBefore[n] = MainMenu_GetModeAngle(n);
        // Three frames over four ticks: a tick without its frame turns nothing.
        Step();
        ASSERT_TRUE(Tick());
        Step();
        Step();
        for (int n = 0; n < MAIN_MENU_MODE_OBJECTS; ++n)
        {
            const int32_t nTurned = n == nItem ? 3 * MAIN_MENU_SPIN_STEP : 0;
            EXPECT_EQ(MainMenu_GetModeAngle(n), (anBefore[n] + nTurned) & 4095) << "object " << n;
            EXPECT_FALSE(MainMenu_IsModeShown(n)) << "object " << n << " after the frame";
        }
        // Within a frame, after the menu's drawing and before the scene's: the item's object
        // alone.
        DkMenu_Draw(&gMainMenu);
        for (int n = 0; n < MAIN_MENU_MODE_OBJECTS; ++n)
            EXPECT_EQ(MainMenu_IsModeShown(n) != FALSE, n == nItem) << "object " << n;
        // The frame's scene draws it.
        const uint32_t uTriangles = stage::TrianglesDrawn();
        Frontend_Render();
        EXPECT_EQ(stage::TrianglesDrawn() > uTriangles, nItem != kQuit)
            << "triangles drawn: " << stage::TrianglesDrawn() - uTriangles;
        for (int n = 0; n < MAIN_MENU_MODE_OBJECTS; ++n)
            EXPECT_FALSE(MainMenu_IsModeShown(n)) << "object " << n << " after the render";
    }
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

// The hint at the foot of the screen and the panels are drawn only while the menu takes input.
TEST_F(MainMenuTest, TheHintAndThePanelsAreDrawnOnlyInTheInputPhase)
{
    BuildToInput();
    ASSERT_STRNE(DkGetText(253), "");
    const uint32_t uReports = DkGetReportCount();
    constexpr uint16_t kBackground = 0xF81F;
    const int nWidth = d2d->nWidth;
    const auto changed = [&](int nTop, int nBottom, int* pnLeft, int* pnRight)
    {
        const Pixels p = Read(&d2d->BackSurface);
        int n = 0;
        *pnLeft = nWidth;
        *pnRight = -1;
        for (int y = nTop; y < nBottom; ++y)
            for (int x = 0; x < nWidth; ++x)
                if (p.At(x, y) != kBackground)
                {
                    ++n;
                    *pnLeft = std::min(*pnLeft, x);
                    *pnRight = std::max(*pnRight, x);
                }
        return n;
    };
    for (int nPhase : {MENU_TICK_INPUT, MENU_TICK_MOVE, MENU_TICK_WIPE, MENU_TICK_WIPE_DONE})
    {
        SCOPED_TRACE("phase " + std::to_string(nPhase));
        gnMenuTickPhase = nPhase;
        Fill(&d2d->BackSurface, kBackground);
        MainMenu_Draw(&gMainMenu);
        gnMenuTickPhase = MENU_TICK_INPUT;
        int nLeft = 0, nRight = 0;
        const int nPanel = changed(0, 456, &nLeft, &nRight);
        const int nHint = changed(456, d2d->nHeight, &nLeft, &nRight);
        if (nPhase == MENU_TICK_INPUT)
        {
            EXPECT_GT(nPanel, 0);
            ASSERT_GT(nHint, 0);
            EXPECT_NEAR((nLeft + nRight) / 2, 320, 2) << "the hint is centred on x 320";
        }
        else
        {
            EXPECT_EQ(nPanel, 0);
            EXPECT_EQ(nHint, 0);
        }
    }
    EXPECT_EQ(DkGetReportCount(), uReports) << DkGetLastReportMessage();
}

// The hint stands along the foot on every display the menus open: centred across the screen, and
// its whole line, from the top of its font to the foot, on the screen with rows to spare below.
class FootTest : public MainMenuTest, public testing::WithParamInterface<std::pair<int, int>>
{
};

TEST_P(FootTest, TheHintLiesWhollyOnTheScreenAtItsFoot)
{
    const auto [nWidth, nHeight] = GetParam();
    UseDisplay(nWidth, nHeight, 16);
    BuildToInput();
    ASSERT_EQ(d2d->nWidth, nWidth);
    ASSERT_EQ(d2d->nHeight, nHeight);
    const char* pszHint = DkGetText(253);
    ASSERT_STRNE(pszHint, "");
    DK_FONT* pFont = gapFrontendFonts[FONT_GR_INFO];
    ASSERT_NE(pFont, nullptr);
    int nX = 0, nY = 0;
    MainMenu_GetFootPoint(pszHint, &nX, &nY);
    const int nTop = nY - DkStringHeight(pszHint, pFont) / 2;
    const int nBottom = nTop + DkStringHeight(pszHint, pFont);
    EXPECT_EQ(nX, nWidth / 2);
    EXPECT_GE(nTop, nHeight * 9 / 10) << "along the foot";
    EXPECT_LE(nBottom, nHeight - 2) << "cut off by the screen's foot";
    EXPECT_LE(DkStringLength(pszHint, pFont), nWidth);
}

INSTANTIATE_TEST_SUITE_P(Displays, FootTest,
                         testing::Values(std::pair{320, 240}, std::pair{640, 480},
                                         std::pair{800, 600}));

// A configuration file the first entry could not take as it was is told along the foot in place
// of the hint, centred as it is, until the main menu is first left; then the hint is back.
TEST_F(MainMenuTest, ADamagedConfigurationIsToldAtTheFootUntilTheMenuIsLeft)
{
    const std::string dir = env.DriveC() + "/Dezor/save";
    fs::create_directories(dir);
    std::vector<uint8_t> cut = datakit::DefaultConfig();
    cut.resize(1000);
    WriteWholeFile(dir + "/diVevov.cfg", std::string(cut.begin(), cut.end()));
    BuildToInput();
    ASSERT_STRNE(GameInfo_GetConfigNotice(), "");
    EXPECT_TRUE(fs::exists(dir + "/diVevov.cfg.bad"));
    constexpr uint16_t kBackground = 0xF81F;
    // The foot's pixels as drawn, and how far they reach either side.
    const auto foot = [&](int* pnLeft, int* pnRight)
    {
        Fill(&d2d->BackSurface, kBackground);
        MainMenu_Draw(&gMainMenu);
        const Pixels p = Read(&d2d->BackSurface);
        std::vector<uint16_t> pixels;
        *pnLeft = d2d->nWidth;
        *pnRight = -1;
        for (int y = 456; y < d2d->nHeight; ++y)
            for (int x = 0; x < d2d->nWidth; ++x)
            {
                pixels.push_back(p.At(x, y));
                if (p.At(x, y) != kBackground)
                {
                    *pnLeft = std::min(*pnLeft, x);
                    *pnRight = std::max(*pnRight, x);
                }
            }
        return pixels;
    };
    int nLeft = 0, nRight = 0, nHintLeft = 0, nHintRight = 0;
    const std::vector<uint16_t> notice = foot(&nLeft, &nRight);
    EXPECT_NEAR((nLeft + nRight) / 2, 320, 2);
    MainMenu_Leave(&gMainMenu, 0);
    const std::vector<uint16_t> hint = foot(&nHintLeft, &nHintRight);
    EXPECT_TRUE(notice != hint);
    EXPECT_GT(nRight - nLeft, nHintRight - nHintLeft) << "the notice is the longer line";
    EXPECT_EQ(foot(&nLeft, &nRight), hint) << "told once";
}

// --- The build's pictures and objects

struct VariantCase
{
    const char* pszWhat;
    bool boVariant;
    std::vector<std::string> removed;
    // The picture the build stops at, or null when it goes through.
    const char* pszMissing;
    std::vector<int> objects;
};
void PrintTo(const VariantCase& c, std::ostream* os)
{
    *os << c.pszWhat;
}

std::vector<std::string> IconFiles(bool boVariant)
{
    if (boVariant)
        return {"images/CENICON/G_GLOBE.BMP", "images/CENICON/G_CONE.BMP",
                "images/CENICON/G_SPAN.BMP", "images/CENICON/G_DISK.BMP",
                "images/CENICON/G_quit.BMP"};
    return {"images/CENICON/GLOBE_CH.BMP", "images/CENICON/GLOBE_TI.BMP",
            "images/CENICON/CONE.BMP",     "images/CENICON/SPANNER.BMP",
            "images/CENICON/DISK.BMP",     "images/CENICON/quit.BMP"};
}
std::vector<std::string> ObjectFiles(bool boVariant)
{
    std::vector<std::string> files;
    for (const char* pszName :
         {"Champ.C3D", "Dezor.C3D", "Time.C3D", "RSchool.C3D", "Options.C3D", "Load.C3D"})
        files.push_back(std::string("OBJECTS/MAINMENU/") + (boVariant ? "g_" : "") + pszName);
    return files;
}
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class VariantTest : public MainMenuTest, public testing::WithParamInterface<VariantCase>
{
};

// The record's unlock bit picks the other set of centre icons and mode objects: the build
// needs that set alone.
TEST_P(VariantTest, TheUnlockBitPicksTheIconsAndObjects)
{
    const VariantCase& c = GetParam();
    WriteConfig(c.boVariant ? "43=1" : "43=0");
    for (const std::string& file : c.removed)
        Remove(file);
    Pass();
    if (c.pszMissing != nullptr)
    {
        EXPECT_NE(output.find(std::string("ERROR!!!  File not found.\n") + c.pszMissing + "\n"),
                  std::string::npos)
            << output;
        EXPECT_TRUE(gfQuitRequested);
        EXPECT_EQ(gnFrontendGameState.load(), 0);
        return;
    }
    ASSERT_NE(gnFrontendGameState.load(), 0) << output;
    EXPECT_FALSE(gfQuitRequested);
    for (int n = 0; n < MAIN_MENU_ICONS; ++n)
        EXPECT_NE(MainMenu_GetIcon(n), nullptr) << "icon " << n;
    for (int n = 0; n < MAIN_MENU_MODE_OBJECTS; ++n)
        EXPECT_EQ(MainMenu_GetModeActor(n) != nullptr,
                  std::find(c.objects.begin(), c.objects.end(), n) != c.objects.end())
            << "object " << n;
    TickUntilInput();
}

INSTANTIATE_TEST_SUITE_P(Cases, VariantTest,
                         testing::Values(VariantCase{"without the bit, the plain set",
                                                     false,
                                                     Joined(IconFiles(true), ObjectFiles(true)),
                                                     nullptr,
                                                     {0, 1, 2, 3, 4, 5}},
                                         VariantCase{"with the bit, the variant set",
                                                     true,
                                                     Joined(IconFiles(false), ObjectFiles(false)),
                                                     nullptr,
                                                     {0, 1, 2, 3, 4, 5}},
                                         VariantCase{"with the bit, a variant icon missing",
                                                     true,
                                                     {"images/CENICON/G_DISK.BMP"},
                                                     "images\\CENICON\\G_DISK.BMP",
                                                     {}},
                                         VariantCase{"with the bit, a variant object missing",
                                                     true,
                                                     {"OBJECTS/MAINMENU/g_Time.C3D"},
                                                     nullptr,
                                                     {0, 1, 3, 4, 5}}));

struct MissingCase
{
    const char* pszWhat;
    std::string file;
    // The name the build stops at, as the game names it; null for a picture it does without.
    const char* pszRequired;
    // What is missing after a build that went through.
    std::function<void()> check;
};
void PrintTo(const MissingCase& c, std::ostream* os)
{
    *os << c.pszWhat;
}

class MissingFileTest : public MainMenuTest, public testing::WithParamInterface<MissingCase>
{
};

// A build does without a language's pictures, a country picture, a car badge or a mode object;
// any other picture, a flag's frames among them, ends the program with a failure, naming the
// file.
TEST_P(MissingFileTest, OnlyTheOptionalPicturesMayBeMissing)
{
    const MissingCase& c = GetParam();
    Remove(c.file);
    Pass();
    if (c.pszRequired != nullptr)
    {
        EXPECT_NE(output.find(std::string("ERROR!!!  File not found.\n") + c.pszRequired + "\n"),
                  std::string::npos)
            << output;
        EXPECT_TRUE(gfQuitRequested);
        EXPECT_EQ(gnFrontendGameState.load(), 0);
        EXPECT_FALSE(DkIsTimerEnabled());
        return;
    }
    ASSERT_NE(gnFrontendGameState.load(), 0) << output;
    EXPECT_EQ(output.find("ERROR!!!"), std::string::npos) << output;
    EXPECT_FALSE(gfQuitRequested);
    c.check();
    // The menu runs and draws without it.
    TickUntilInput();
    for (int n = 0; n < 3; ++n)
        Step();
    EXPECT_EQ(NewReports(), 0u) << DkGetLastReportMessage();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingFileTest,
    testing::Values(
        MissingCase{"the shadow picture", "IMAGES/MAINOPTS/ENGLISH/main_shd.bmp", nullptr,
                    [] { EXPECT_NE(MainMenu_GetLabels(), nullptr); }},
        MissingCase{"an animation picture", "IMAGES/MAINOPTS/ENGLISH/ANIM/ENGLISH3.bmp", nullptr,
                    []
                    {
                        EXPECT_EQ(MainMenu_GetAnimation(3), nullptr);
                        EXPECT_NE(MainMenu_GetAnimation(2), nullptr);
                    }},
        MissingCase{"a country picture", "images/COUNTRY/SWEDEN.BMP", nullptr,
                    []
                    {
                        EXPECT_EQ(gFrontendSprites.apCountries[3], nullptr);
                        EXPECT_NE(gFrontendSprites.apCountries[2], nullptr);
                    }},
        MissingCase{"the badge of three car types", "images/CARLOGOS/HALD.BMP", nullptr,
                    []
                    {
                        for (int n : {4, 5, 10})
                            EXPECT_EQ(gFrontendSprites.apCarLogos[n], nullptr) << n;
                        EXPECT_NE(gFrontendSprites.apCarLogos[6], nullptr);
                    }},
        MissingCase{"a mode object", "OBJECTS/MAINMENU/RSchool.C3D", nullptr,
                    []
                    {
                        EXPECT_EQ(MainMenu_GetModeActor(3), nullptr);
                        EXPECT_NE(MainMenu_GetModeActor(4), nullptr);
                    }},
        MissingCase{"the backdrop", "images/backdrop/main.bmp", "images\\backdrop\\main.bmp", {}},
        MissingCase{
            "a centre icon", "images/CENICON/SPANNER.BMP", "images\\CENICON\\SPANNER.BMP", {}},
        MissingCase{"the option panel", "images/METAL/OPTION.BMP", "images\\METAL\\OPTION.BMP", {}},
        MissingCase{"a flag's frame",
                    "IMAGES/FLAG/SWEDEN/SWE/SWED007.bmp",
                    "IMAGES\\FLAG\\SWEDEN\\SWE\\SWED007.bmp",
                    {}},
        MissingCase{"a picture loaded after the flags",
                    "images/NET/NETPANEL.BMP",
                    "images\\NET\\NETPANEL.BMP",
                    {}}));

} // namespace
