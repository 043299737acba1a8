// The on-screen display: the files its load asks for by screen width and layout, the
// rectangles each width writes, the geometry of the views, the instrument values and clusters,
// the progress bar with its markers, the co-driver's icons, the meter, the standings and texts
// of a view, the network order, the finish display leaving the race's end to the tick, and the
// track name.
// The drawing tests run on a headless display of their own size with the data kit's pictures
// and fonts and read what was queued: every picture and glyph is a polygon blit.
#include "game/hud/osd.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_2dtri.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pblit.h"
#include "engine/pc/network/dk_play.h"
#include "game/data/gamedata.h"
#include "game/effects/vrooom.h"
#include "game/hud/catseye.h"
#include "game/hud/osd_internal.h"
#include "game/hud/rivals.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/netplay.h"
#include "game/race/splttime.h"
#include "game/race/superspecial.h"
#include "game/vehicle/carmodel.h"
#include "platform/dplay/dplay_internal.h"
#include "tests/game/race_fixture.h"
#include "tests/support/loopback.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/image_writer.h"

namespace
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The race's screen sizes and the data kit's font folder of each.
struct ScreenSize
{
    int nWidth, nHeight;
    const char* pszFonts;
};
constexpr ScreenSize kScreenSizes[] = {
    {320, 240, "320x240"}, {640, 480, "640x480"}, {800, 600, "800x600"}};

constexpr int32_t kOne = 0x10000;
constexpr int kPlayerSize = GAME_DATA_PLAYER_SIZE;
// Car types of each layout.
constexpr int kClassicCar = 3;
constexpr int kModernCar = 0;

DK_RECT Rect(int x, int y, int w, int h)
{
    return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
            static_cast<int16_t>(h)};
}

bool Same(const DK_RECT& a, const DK_RECT& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::string Str(const DK_RECT& r)
{
    return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) +
           ", " + std::to_string(r.h) + "}";
}

#define EXPECT_RECT(a, b) EXPECT_PRED2(Same, a, b) << Str(a) << " wanted " << Str(b)

class OsdTest : public RaceTest
{
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        pSavedDisplay = d2d;
        // An empty disc: every file the display asks for is missing.
        DkSetCDPath(env.Root().c_str());
        NetPlay_ResetForTests();
        ResetRace();
        Osd_ResetState();
    }
    void TearDown() override
    {
        gboNetworkGame = FALSE;
        gaStartHold[0] = gaStartHold[1] = START_HOLD_TICKS;
        NetPlay_ResetForTests();
        ResetRace();
        Osd_RecordLoadsForTests(nullptr);
        DkResetDataPathsForTests();
        if (d2d == &fakeDisplay)
            d2d = pSavedDisplay;
        Osd_ResetState();
        GameHandler_SetStateForTests(GAME_STATE_NONE);
        RaceTest::TearDown();
    }

    // The race's state the display reads, back to a stage's start with one player.
    static void ResetRace()
    {
        gnCurrentPlayer = 0;
        gboSplitHorizontal = TRUE;
        gbo50HzMode = FALSE;
        gpCatsEyes = nullptr;
        gnNumCatsEyes = 0;
        gpSplitTable = nullptr;
        gnSplitTableRows = 0;
        gnNetRaceState = 0;
        gnLastSplitTime = 0;
        for (int32_t& x : gaSplitFraction)
            x = kOne;
        SuperSpecial_ClearForTests();
        ResetFinishFlags();
        GameHandler_SetStateForTests(GAME_STATE_RACE);
        StartSeq_SetWaitingForTests(0, FALSE);
        StartSeq_SetWaitingForTests(1, FALSE);
        for (int c = 0; c < 2; ++c)
        {
            gaCarBody[c].Speed = 0;
            gaCarBody[c].JumpTicks = 0;
            gaCarBody[c].StartCountdown = 0;
            gaCarMechanics[c].EngineRevs = 0;
            gaCarMechanics[c].MaxRevs = kOne;
            gaCarMechanics[c].Gear = 0;
            gaPlayerFinishTime[c] = 0;
        }
    }

    // A screen of the size without a display behind it: enough for the loads and the geometry.
    void UseScreen(int nWidth, int nHeight)
    {
        fakeDisplay = {};
        fakeDisplay.nWidth = nWidth;
        fakeDisplay.nHeight = nHeight;
        d2d = &fakeDisplay;
    }

    static void SetCarType(int nPlayer, int nType)
    {
        gaRaceGameData[GD_LOCAL_PLAYERS + nPlayer * kPlayerSize + PI_CAR_TYPE] =
            static_cast<uint8_t>(nType);
    }
    // The display level (0-3) and the co-driver icons' bit.
    static void SetDisplay(int nLevel, bool boIcons = true)
    {
        gaRaceGameData[GD_GRAPHICS_OPTIONS] = static_cast<uint8_t>(nLevel << 3 | (boIcons ? 4 : 0));
    }
    // The language (bits 0-2) and the difficulty (bits 3-4).
    static void SetLanguage(int nLanguage, int nDifficulty)
    {
        gaRaceGameData[GD_LANGUAGE] = static_cast<uint8_t>(nLanguage | nDifficulty << 3);
    }
    static void SetMeterOption(bool boOn)
    {
        uint8_t& b = gaRaceGameData[OPTION_TIMED_JUMP.nByte];
        b = static_cast<uint8_t>(boOn ? b | 1 << OPTION_TIMED_JUMP.nBit
                                      : b & ~(1 << OPTION_TIMED_JUMP.nBit));
    }
    static void SetRemote(int nSlot, bool boInGame, int nCarType, const char* pszInitials)
    {
        uint8_t* p = &gaRaceGameData[GD_REMOTE_PLAYERS + nSlot * kPlayerSize];
        p[PI_IN_GAME] = boInGame ? 1 : 0;
        p[PI_CAR_TYPE] = static_cast<uint8_t>(nCarType);
        std::memcpy(p + 12, pszInitials, 4);
    }

    // The files the display's load asks for; its reports counted in nLoadReports.
    std::vector<std::string> Load()
    {
        std::vector<std::string> names;
        Osd_RecordLoadsForTests(&names);
        const uint32_t uBefore = DkGetReportCount();
        loadOutput += CaptureOutput([] { Osd_Load(); });
        nLoadReports += DkGetReportCount() - uBefore;
        Osd_RecordLoadsForTests(nullptr);
        return names;
    }

    DK_D2D fakeDisplay{};
    DK_D2D* pSavedDisplay = nullptr;
    std::string loadOutput;
    uint32_t nLoadReports = 0;
};

// The finish display marks the finish shown while the hold runs and lowers the car's sound once.
// It ends no race, a network race with every machine's player finished neither: the tick does,
// never the frame that sees the hold run out.
TEST_F(OsdTest, TheRaceIsOverOnceTheHoldHasRunOut)
{
    struct Case
    {
        const char* pszName;
        int nGameType;
        BOOL boNetwork;
        BOOL boAllFinished; // every network player
        int32_t nHold0, nHold1;
        int nView;
        BOOL boOver;
    };
    const Case aCases[] = {
        {"one player, holding", 0, FALSE, TRUE, 1, 100, 0, FALSE},
        {"one player, run out", 0, FALSE, TRUE, 0, 100, 0, FALSE},
        {"one player, counted past 0", 0, FALSE, TRUE, -2, 100, 0, FALSE},
        {"two players, the other still driving", 1, FALSE, TRUE, 0, 100, 0, FALSE},
        {"two players, the other holding", 3, FALSE, TRUE, 40, 0, 1, FALSE},
        {"two players, both run out", 1, FALSE, TRUE, 0, 0, 1, FALSE},
        {"taking turns counts one player", 2, FALSE, TRUE, 0, 100, 0, FALSE},
        {"network, others still racing", 0, TRUE, FALSE, 0, 100, 0, FALSE},
        {"network, all finished", 0, TRUE, TRUE, 0, 100, 0, FALSE},
        {"network, holding", 0, TRUE, TRUE, 7, 100, 0, FALSE},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        Osd_ResetState();
        NetPlay_ResetForTests();
        gnRaceGameType = c.nGameType;
        gboNetworkGame = c.boNetwork;
        // One remote player in the race, finished or not.
        gaRaceGameData[GD_REMOTE_PLAYERS + PI_IN_GAME] = c.boNetwork ? 1 : 0;
        gaNetRemoteCar[0].boFinished = c.boAllFinished;
        gaStartHold[0] = c.nHold0;
        gaStartHold[1] = c.nHold1;
        // The finish display reads the holds from the frame's copy of them.
        Disp_TakeFrameSnapshot(0);
        const int nLevels = CarSound_GetSetLevelCallsForTests();
        // The finish display runs every frame once the player has finished.
        for (int nFrame = 0; nFrame < 3; ++nFrame)
            Osd_DrawFinish(c.nView);
        EXPECT_EQ(gboRaceFinished, c.boOver);
        EXPECT_EQ(Osd_IsFinishShown(c.nView), gaStartHold[c.nView] > 0 ? TRUE : FALSE);
        EXPECT_EQ(CarSound_GetSetLevelCallsForTests() - nLevels, 1);
        EXPECT_EQ(CarSound_GetLastLevelForTests(), 0);
        EXPECT_EQ(CarSound_GetLastLevelPlayerForTests(), c.nView);
    }
}

TEST_F(OsdTest, TheTrackNameIsThePathsLastPartUpperCased)
{
    const struct
    {
        const char* pszPath;
        const char* pszName;
    } aCases[] = {
        {"d:\\game\\nz\\1\\nz1", "NZ1"},
        {"stage1", "STAGE1"},
        {"", "NO TRACK"},
        {"c:\\dir\\", ""},
    };
    for (const auto& c : aCases)
    {
        Osd_SetTrackName(c.pszPath);
        EXPECT_STREQ(Osd_GetTrackName(), c.pszName) << c.pszPath;
    }
}

// ---- Loading ----

// The names of the common pictures by index, "verbar" being "vbar" in the High folder.
constexpr const char* kCommonNames[32] = {
    "hbar",    "tlc",     "curve", "verbar",   "pbartop", "redspot", "white",     "hbarend",
    "greybar", "redarra", "arlo",  "korvnsak", "hald",    "sanryu",  "lumier",    "pika",
    "mirela",  "mk2",     "kv220", "pela",     "brank",   "oriban",  "greenspot", "red",
    "green",   "blue",    "black", "hbarend2", "grey",    "grey2",   "alcyna",    "mr4"};

// What each screen width loads: the files that differ by width.
struct WidthFiles
{
    int nWidth, nHeight;
    const char* pszModern;  // the Modern cluster's picture
    const char* pszNumbers; // the Modern cluster's font
    const char* pszOption;  // the option font
    const char* pszPlace;   // the place-number font
    const char* pszClassic; // the Classic panels' stem
    const char* pszClassicFont;
    const char* pszCommon; // the common pictures' folder
    const char* pszWheel;  // the folder of the needle and numerals 1-15
};
const WidthFiles kWidthFiles[] = {
    {320, 240, "images\\osdnew\\revs\\320x240.bmp", "fonts\\320x240\\numbers.fon",
     "fonts\\320x240\\option.fon", "fonts\\320x240\\placenum.fon",
     "images\\osdnew\\revs\\classic\\320x240", "fonts\\320x240\\classic.fon",
     "images\\osdnew\\low\\common\\", "images\\osdnew\\Low\\classic\\"},
    {512, 384, "images\\osdnew\\revs\\512x384.bmp", "fonts\\512x384\\numbers.fon",
     "fonts\\512x384\\option.fon", "fonts\\512x384\\placenum.fon",
     "images\\osdnew\\revs\\classic\\512x384", "fonts\\512x384\\classic.fon",
     "images\\osdnew\\High\\common\\", "images\\osdnew\\High\\classic\\"},
    {640, 480, "images\\osdnew\\revs\\640x480.bmp", "fonts\\640x480\\numbers.fon",
     "fonts\\640x480\\option.fon", "fonts\\640x480\\placenum.fon",
     "images\\osdnew\\revs\\classic\\640x480", "fonts\\640x480\\classic.fon",
     "images\\osdnew\\High\\common\\", "images\\osdnew\\High\\classic\\"},
    // The place-number, numbers and Classic fonts have no 800x600 folder; the option font has.
    {800, 600, "images\\osdnew\\revs\\800x600.bmp", "fonts\\640x480\\numbers.fon",
     "fonts\\800x600\\option.fon", "fonts\\640x480\\placenum.fon",
     "images\\osdnew\\revs\\classic\\800x600", "fonts\\640x480\\classic.fon",
     "images\\osdnew\\High\\common\\", "images\\osdnew\\High\\classic\\"},
    // Any other width: the 640x480 files, but the Classic panels of 800x600.
    {1024, 768, "images\\osdnew\\revs\\640x480.bmp", "fonts\\640x480\\numbers.fon",
     "fonts\\640x480\\option.fon", "fonts\\640x480\\placenum.fon",
     "images\\osdnew\\revs\\classic\\800x600", "fonts\\640x480\\classic.fon",
     "images\\osdnew\\High\\common\\", "images\\osdnew\\High\\classic\\"},
};

// Two players on one screen, the first with a Classic car and the second with a Modern one:
// both layouts load, each player's in turn, then the option font, the common pictures, the
// place-number font and the single pictures. The High Classic numerals 16 to 21 come from the
// Low folder.
TEST_F(OsdTest, TheLoadAsksForTheFilesOfTheScreensWidth)
{
    gnRaceGameType = 1;
    SetCarType(0, kClassicCar);
    SetCarType(1, kModernCar);
    for (const WidthFiles& c : kWidthFiles)
    {
        SCOPED_TRACE(c.nWidth);
        UseScreen(c.nWidth, c.nHeight);
        std::vector<std::string> wanted;
        for (const char* pszPanel : {"a", "b", "c"})
            wanted.push_back(std::string(c.pszClassic) + pszPanel + ".bmp");
        wanted.push_back(std::string(c.pszWheel) + "needle.bmp");
        for (int k = 1; k <= 21; ++k)
        {
            char szName[16];
            std::snprintf(szName, sizeof szName, "clswhl%02d.bmp", k);
            wanted.push_back((k <= 15 ? std::string(c.pszWheel)
                                      : std::string("images\\osdnew\\Low\\classic\\")) +
                             szName);
        }
        wanted.push_back(c.pszClassicFont);
        wanted.push_back(c.pszModern);
        wanted.push_back(c.pszNumbers);
        wanted.push_back(c.pszOption);
        for (int i = 0; i < 32; ++i)
            wanted.push_back(std::string(c.pszCommon) +
                             (i == 3 && c.nWidth != 320 ? "vbar" : kCommonNames[i]) + ".bmp");
        wanted.push_back(c.pszPlace);
        wanted.push_back("images\\go!.bmp");
        wanted.push_back("images\\cntdown2.bmp");
        wanted.push_back("images\\osdnew\\arrws.bmp");
        EXPECT_EQ(Load(), wanted);
        EXPECT_TRUE(Osd_IsClassicLoadedForTests());
        EXPECT_TRUE(Osd_IsModernLoadedForTests());
    }
    // None of the files is on the disc: each is left out without a word.
    EXPECT_EQ(nLoadReports, 0u) << DkGetLastReportMessage();
    EXPECT_EQ(gpOsdWhiteTexture, nullptr);
}

// Which layouts load and the bar's length, by the players' cars; the log of the load.
TEST_F(OsdTest, EachPlayersCarChoosesItsLayout)
{
    UseScreen(640, 480);
    struct Case
    {
        const char* pszName;
        int nGameType;
        int nDriving; // the player driving in a game of turns
        int nType0, nType1;
        BOOL boSchool;
        BOOL boClassic, boModern;
        int nBar;
        std::vector<std::string> log; // in this order
    };
    const Case aCases[] = {
        {"one player, Classic",
         0,
         0,
         3,
         0,
         FALSE,
         TRUE,
         FALSE,
         250,
         {"Loading 0 Player OSD of 1", "Classic OSD", "InitClassicSpecific"}},
        {"one player, Modern",
         0,
         0,
         7,
         3,
         FALSE,
         FALSE,
         TRUE,
         300,
         {"Loading 0 Player OSD of 1", "Modern OSD"}},
        {"the gearbox bit is not the car",
         0,
         0,
         0x10 | 8,
         0,
         FALSE,
         TRUE,
         FALSE,
         250,
         {"Classic OSD"}},
        {"the school, a Classic car",
         0,
         0,
         4,
         5,
         TRUE,
         FALSE,
         TRUE,
         300,
         {"Loading 0 Player OSD of 1", "Modern OSD"}},
        {"two players, Classic then Modern",
         1,
         0,
         5,
         1,
         FALSE,
         TRUE,
         TRUE,
         300,
         {"Loading 0 Player OSD of 2", "Classic OSD", "InitClassicSpecific",
          "Loading 1 Player OSD of 2", "Modern OSD"}},
        {"two players, Modern then Classic",
         3,
         0,
         2,
         8,
         FALSE,
         TRUE,
         TRUE,
         250,
         {"Loading 0 Player OSD of 2", "Modern OSD", "Loading 1 Player OSD of 2", "Classic OSD",
          "InitClassicSpecific"}},
        {"turns, the second player driving",
         2,
         1,
         0,
         4,
         FALSE,
         TRUE,
         FALSE,
         250,
         {"Two Player Alt : 1", "Loading 1 Player OSD of 1", "Classic OSD"}},
        {"turns, the first player driving",
         2,
         0,
         0,
         4,
         FALSE,
         FALSE,
         TRUE,
         300,
         {"Two Player Alt : 0", "Loading 0 Player OSD of 1", "Modern OSD"}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        gnRaceGameType = c.nGameType;
        gnCurrentPlayer = static_cast<uint8_t>(c.nDriving);
        gboRaceSchool = c.boSchool;
        SetCarType(0, c.nType0);
        SetCarType(1, c.nType1);
        gnOsdBarLength = 0;
        TakeLog();
        Load();
        const std::string log = TakeLog();
        EXPECT_EQ(Osd_IsClassicLoadedForTests(), c.boClassic);
        EXPECT_EQ(Osd_IsModernLoadedForTests(), c.boModern);
        EXPECT_EQ(gnOsdBarLength, c.nBar);
        size_t uAt = 0;
        for (const std::string& line : c.log)
        {
            const size_t uFound = log.find(line, uAt);
            ASSERT_NE(uFound, std::string::npos) << line << " after " << uAt << " in\n" << log;
            uAt = uFound + line.size();
        }
        EXPECT_EQ(log.find("Classic OSD") != std::string::npos, c.boClassic == TRUE) << log;
        EXPECT_EQ(log.find("Modern OSD") != std::string::npos, c.boModern == TRUE) << log;
    }
    gboRaceSchool = FALSE;
}

// The attract demo sets up its logo and loads nothing of the display.
TEST_F(OsdTest, TheAttractDemoLoadsOnlyItsLogo)
{
    UseScreen(640, 480);
    gaRaceGameData[GD_SESSION_FLAGS] = 1;
    SetCarType(0, kClassicCar);
    TakeLog();
    EXPECT_TRUE(Load().empty());
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Demo logo not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("OSD"), std::string::npos) << log;
    EXPECT_FALSE(Osd_IsClassicLoadedForTests());
    EXPECT_FALSE(Osd_IsModernLoadedForTests());
    gaRaceGameData[GD_SESSION_FLAGS] = 0;
}

// The rectangles of the common elements after a load at each width (640x480 terms; the cap and
// the curve at 320 in the screen's own pixels), any other width taking the 640 ones.
TEST_F(OsdTest, TheLoadWritesTheRectanglesOfItsWidth)
{
    struct Row
    {
        const char* pszName;
        osd::CommonRect nRect;
        DK_RECT at[4]; // 320, 512, 640 and other, 800
    };
    const Row aRows[] = {
        {"progress bar cap",
         osd::kRectBarCap,
         {Rect(309, 6, 7, 1), Rect(618, 14, 17, 4), Rect(618, 11, 16, 4), Rect(618, 11, 16, 4)}},
        {"progress bar right",
         osd::kRectBarRight,
         {Rect(630, 15, 3, 302), Rect(631, 17, 4, 299), Rect(630, 15, 4, 302),
          Rect(630, 15, 4, 302)}},
        {"progress bar left",
         osd::kRectBarLeft,
         {Rect(618, 15, 3, 302), Rect(618, 17, 4, 299), Rect(618, 15, 4, 302),
          Rect(618, 15, 4, 302)}},
        {"right foot",
         osd::kRectRightFoot,
         {Rect(470, 470, 20, 3), Rect(468, 468, 20, 4), Rect(468, 469, 20, 4),
          Rect(475, 467, 16, 6)}},
        {"foot end",
         osd::kRectFootEnd,
         {Rect(466, 470, 4, 3), Rect(468, 468, 4, 4), Rect(468, 469, 4, 4), Rect(471, 467, 4, 6)}},
        {"panel top",
         osd::kRectPanelTop,
         {Rect(16, 12, 123, 2), Rect(16, 12, 122, 4), Rect(16, 11, 122, 4), Rect(16, 11, 125, 4)}},
        {"panel bottom",
         osd::kRectPanelBottom,
         {Rect(17, 93, 123, 3), Rect(14, 89, 123, 4), Rect(15, 91, 123, 4), Rect(15, 91, 127, 4)}},
        {"top bar end",
         osd::kRectTopBarEnd,
         {Rect(136, 13, 4, 3), Rect(137, 12, 5, 4), Rect(138, 11, 4, 4), Rect(138, 11, 4, 0)}},
        {"bottom bar end",
         osd::kRectBottomBarEnd,
         {Rect(137, 93, 4, 2), Rect(137, 89, 5, 4), Rect(138, 91, 4, 4), Rect(138, 91, 4, 0)}},
        {"panel corner",
         osd::kRectCorner,
         {Rect(14, 13, 4, 3), Rect(12, 12, 4, 4), Rect(12, 11, 4, 4), Rect(12, 11, 4, 4)}},
        {"bottom curve",
         osd::kRectBottomCurve,
         {Rect(7, 220, 16, 16), Rect(12, 457, 16, 16), Rect(12, 457, 16, 16),
          Rect(12, 456, 16, 16)}},
        {"bottom line",
         osd::kRectBottomLine,
         {Rect(27, 470, 124, 3), Rect(27, 468, 124, 4), Rect(28, 469, 124, 4),
          Rect(28, 468, 124, 4)}},
        {"left edge",
         osd::kRectLeftEdge,
         {Rect(14, 12, 3, 448), Rect(12, 15, 4, 442), Rect(12, 15, 4, 442), Rect(12, 15, 4, 442)}},
        {"bottom line end",
         osd::kRectBottomLineEnd,
         {Rect(150, 470, 4, 3), Rect(150, 468, 4, 4), Rect(152, 469, 4, 4), Rect(152, 468, 4, 4)}},
    };
    // The Classic layout's bars: 320, 512, 640, then 800 and any other width.
    const DK_RECT aClassicRight[4] = {Rect(631, 14, 2, 250), Rect(630, 14, 4, 247),
                                      Rect(630, 15, 4, 243), Rect(631, 15, 3, 250)};
    const DK_RECT aClassicLeft[4] = {Rect(618, 15, 2, 258), Rect(618, 14, 4, 259),
                                     Rect(618, 14, 4, 259), Rect(619, 15, 3, 258)};
    struct Width
    {
        int nWidth, nHeight;
        int nCommon, nClassic; // the columns above
    };
    // 640 last but one: the 1024 load must write the 640 values over the 800 ones again.
    const Width aWidths[] = {{320, 240, 0, 0}, {512, 384, 1, 1}, {800, 600, 3, 3},
                             {640, 480, 2, 2}, {800, 600, 3, 3}, {1024, 768, 2, 3}};
    SetCarType(0, kClassicCar);
    for (const Width& w : aWidths)
    {
        SCOPED_TRACE(w.nWidth);
        UseScreen(w.nWidth, w.nHeight);
        Load();
        for (const Row& r : aRows)
        {
            SCOPED_TRACE(r.pszName);
            EXPECT_RECT(osd::gaRect[r.nRect], r.at[w.nCommon]);
        }
        EXPECT_RECT(osd::gaRect[osd::kRectClassicBarRight], aClassicRight[w.nClassic]);
        EXPECT_RECT(osd::gaRect[osd::kRectClassicBarLeft], aClassicLeft[w.nClassic]);
        // Never overridden.
        EXPECT_RECT(osd::gaRect[osd::kRectMarker], Rect(610, 300, 32, 32));
        EXPECT_RECT(osd::gaRect[osd::kRectBarFill], Rect(621, 14, 10, 326));
    }
}

// The clusters' pairs of each width, in that size's pixels: the telling rows.
TEST_F(OsdTest, TheClustersPairsAreTheSizesOwn)
{
    using osd::RectPair;
    struct Case
    {
        int nWidth, nHeight;
        RectPair backplate, mph, kmh, segment1, segment15; // Modern
        RectPair a, b, c, window;                          // Classic
    };
    const Case aCases[] = {
        {320,
         240,
         {Rect(18, 66, 72, 36), Rect(245, 201, 72, 36)},
         {Rect(50, 4, 13, 6), Rect(260, 220, 13, 6)},
         {Rect(51, 17, 12, 6), Rect(260, 220, 12, 6)},
         {Rect(0, 61, 7, 3), Rect(246, 232, 7, 3)},
         {Rect(1, 1, 20, 6), Rect(295, 178, 20, 6)},
         {Rect(21, 2, 79, 30), Rect(184, 206, 79, 30)},
         {Rect(5, 0, 54, 64), Rect(263, 172, 54, 64)},
         {Rect(1, 24, 29, 40), Rect(288, 132, 29, 40)},
         {Rect(4, 0, 25, 24), Rect(290, 155, 25, 24)}},
        {512,
         384,
         {Rect(136, 69, 117, 57), Rect(390, 320, 117, 57)},
         {Rect(31, 23, 14, 6), Rect(417, 349, 14, 6)},
         {Rect(60, 23, 13, 6), Rect(417, 349, 13, 6)},
         {Rect(2, 119, 10, 5), Rect(393, 370, 10, 5)},
         {Rect(97, 60, 33, 9), Rect(472, 286, 33, 9)},
         {Rect(2, 3, 124, 49), Rect(296, 330, 124, 49)},
         {Rect(3, 0, 87, 128), Rect(420, 251, 87, 128)},
         {Rect(13, 48, 39, 43), Rect(468, 208, 39, 43)},
         {Rect(10, 7, 42, 39), Rect(462, 247, 42, 39)}},
        {640,
         480,
         {Rect(35, 127, 147, 71), Rect(487, 402, 147, 71)},
         {Rect(111, 20, 18, 9), Rect(521, 440, 18, 9)},
         {Rect(148, 20, 17, 8), Rect(521, 440, 17, 8)},
         {Rect(3, 119, 14, 6), Rect(492, 464, 14, 6)},
         {Rect(3, 2, 41, 11), Rect(590, 357, 41, 11)},
         {Rect(1, 1, 256, 64), Rect(374, 412, 256, 64)},
         {Rect(2, 5, 5, 212), Rect(629, 252, 5, 212)},
         {Rect(3, 1, 104, 148), Rect(525, 264, 104, 148)},
         {Rect(36, 164, 52, 47), Rect(578, 310, 52, 47)}},
        {800,
         600,
         {Rect(2, 111, 181, 87), Rect(611, 502, 181, 87)},
         {Rect(208, 12, 35, 17), Rect(648, 549, 35, 17)},
         {Rect(208, 31, 35, 17), Rect(648, 549, 35, 17)},
         {Rect(3, 101, 17, 7), Rect(615, 579, 17, 7)},
         {Rect(200, 62, 51, 13), Rect(738, 445, 51, 13)},
         {Rect(7, 19, 197, 75), Rect(461, 513, 197, 75)},
         {Rect(0, 0, 125, 128), Rect(666, 329, 125, 128)},
         {Rect(71, 8, 133, 131), Rect(658, 457, 133, 131)},
         {Rect(5, 36, 63, 61), Rect(724, 386, 63, 61)}},
        // Any other width: the 640 Modern pairs and the 800 Classic ones.
        {1024,
         768,
         {Rect(35, 127, 147, 71), Rect(487, 402, 147, 71)},
         {Rect(111, 20, 18, 9), Rect(521, 440, 18, 9)},
         {Rect(148, 20, 17, 8), Rect(521, 440, 17, 8)},
         {Rect(3, 119, 14, 6), Rect(492, 464, 14, 6)},
         {Rect(3, 2, 41, 11), Rect(590, 357, 41, 11)},
         {Rect(7, 19, 197, 75), Rect(461, 513, 197, 75)},
         {Rect(0, 0, 125, 128), Rect(666, 329, 125, 128)},
         {Rect(71, 8, 133, 131), Rect(658, 457, 133, 131)},
         {Rect(5, 36, 63, 61), Rect(724, 386, 63, 61)}},
    };
    gnRaceGameType = 1;
    SetCarType(0, kClassicCar);
    SetCarType(1, kModernCar);
    const auto expectPair = [](const RectPair& got, const RectPair& wanted, const char* pszName)
    {
        SCOPED_TRACE(pszName);
        EXPECT_RECT(got.source, wanted.source);
        EXPECT_RECT(got.destination, wanted.destination);
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.nWidth);
        UseScreen(c.nWidth, c.nHeight);
        Load();
        expectPair(osd::gaModernPair[osd::kModernBackplate], c.backplate, "backplate");
        expectPair(osd::gaModernPair[osd::kModernMph], c.mph, "mph");
        expectPair(osd::gaModernPair[osd::kModernKmh], c.kmh, "km/h");
        expectPair(osd::gaModernPair[osd::kModernSegment1], c.segment1, "segment 1");
        expectPair(osd::gaModernPair[osd::kModernSegment1 + 14], c.segment15, "segment 15");
        expectPair(osd::gaClassicPair[osd::kClassicA], c.a, "panel a");
        expectPair(osd::gaClassicPair[osd::kClassicB], c.b, "panel b");
        expectPair(osd::gaClassicPair[osd::kClassicC], c.c, "panel c");
        expectPair(osd::gaClassicPair[osd::kClassicC2], c.window, "panel c, second part");
    }
}

// ---- Geometry ----

TEST_F(OsdTest, ScaleRectTruncatesFrom640x480)
{
    struct Case
    {
        int nWidth, nHeight;
        DK_RECT in, out;
    };
    const Case aCases[] = {
        {640, 480, Rect(15, 91, 123, 4), Rect(15, 91, 123, 4)},
        // 7.5, 45.5, 61.5, 2
        {320, 240, Rect(15, 91, 123, 4), Rect(7, 45, 61, 2)},
        // 12, 72.8, 98.4, 3.2
        {512, 384, Rect(15, 91, 123, 4), Rect(12, 72, 98, 3)},
        // 18.75, 113.75, 153.75, 5
        {800, 600, Rect(15, 91, 123, 4), Rect(18, 113, 153, 5)},
        // 24, 145.6, 196.8, 6.4
        {1024, 768, Rect(15, 91, 123, 4), Rect(24, 145, 196, 6)},
        // Above the screen: -16.5 and -31.5 go toward 0.
        {320, 240, Rect(-33, -63, 64, 64), Rect(-16, -31, 32, 32)},
    };
    for (const Case& c : aCases)
    {
        UseScreen(c.nWidth, c.nHeight);
        EXPECT_RECT(*Osd_ScaleRect(&c.in), c.out) << c.nWidth;
    }
}

// Two players on one screen move a rectangle, a point and an icon into their view; one player,
// and two taking turns, leave them where they are.
TEST_F(OsdTest, TheViewsShiftsOnBothSplits)
{
    struct Case
    {
        const char* pszName;
        int nGameType;
        BOOL boHorizontal;
        int nWidth, nHeight;
        int nView;
        DK_RECT shifted; // of 487,402,147,71 in screen pixels
        int32_t xX, xY;  // of the point (0.5, 0.5)
        DK_RECT icon;    // of 288,51,64,64
        DK_RECT scaled;  // Osd_ScaleAndShift of 468,469,20,4
    };
    const int32_t h = kOne / 2;
    const Case aCases[] = {
        {"one player", 0, TRUE, 640, 480, 0, Rect(487, 402, 147, 71), h, h, Rect(288, 51, 64, 64),
         Rect(468, 469, 20, 4)},
        {"turns", 2, FALSE, 640, 480, 1, Rect(487, 402, 147, 71), h, h, Rect(288, 51, 64, 64),
         Rect(468, 469, 20, 4)},
        {"one player at 320", 0, TRUE, 320, 240, 0, Rect(487, 402, 147, 71), h, h,
         Rect(144, 25, 32, 32), Rect(234, 234, 10, 2)},
        {"stacked, top", 1, TRUE, 640, 480, 0, Rect(487, 152, 147, 71), h, h - 34144,
         Rect(34, 21, 64, 64), Rect(468, 219, 20, 4)},
        {"stacked, bottom", 3, TRUE, 640, 480, 1, Rect(487, 392, 147, 71), h, h - 1376,
         Rect(34, 261, 64, 64), Rect(468, 459, 20, 4)},
        {"side by side, left", 1, FALSE, 640, 480, 0, Rect(154, 402, 147, 71), h - 34144, h,
         Rect(242, 39, 64, 64), Rect(135, 469, 20, 4)},
        {"side by side, right", 1, FALSE, 640, 480, 1, Rect(474, 402, 147, 71), h - 1376, h,
         Rect(562, 39, 64, 64), Rect(455, 469, 20, 4)},
        // 125 and 5 of a height of 240; 166.5 and 6.5 of a width of 320.
        {"stacked at 320, top", 1, TRUE, 320, 240, 0, Rect(487, 277, 147, 71), h, h - 34144,
         Rect(17, 10, 32, 32), Rect(234, 109, 10, 2)},
        {"stacked at 320, bottom", 1, TRUE, 320, 240, 1, Rect(487, 397, 147, 71), h, h - 1376,
         Rect(17, 130, 32, 32), Rect(234, 229, 10, 2)},
        {"side by side at 320, left", 1, FALSE, 320, 240, 0, Rect(321, 402, 147, 71), h - 34144, h,
         Rect(121, 19, 32, 32), Rect(68, 234, 10, 2)},
        {"side by side at 320, right", 1, FALSE, 320, 240, 1, Rect(481, 402, 147, 71), h - 1376, h,
         Rect(281, 19, 32, 32), Rect(228, 234, 10, 2)},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        gnRaceGameType = c.nGameType;
        gboSplitHorizontal = c.boHorizontal;
        UseScreen(c.nWidth, c.nHeight);
        const DK_RECT in = Rect(487, 402, 147, 71);
        EXPECT_RECT(*Osd_ShiftForView(&in, c.nView), c.shifted);
        int32_t xX = h, xY = h;
        Osd_ShiftPoint(&xX, &xY, c.nView);
        EXPECT_EQ(xX, c.xX);
        EXPECT_EQ(xY, c.xY);
        const DK_RECT icon = Rect(288, 51, 64, 64);
        EXPECT_RECT(*Osd_IconRect(&icon, c.nView), c.icon);
        const DK_RECT foot = Rect(468, 469, 20, 4);
        EXPECT_RECT(*Osd_ScaleAndShift(&foot, c.nView), c.scaled);
    }
}

// ---- The instrument values ----

// Road speed to miles an hour (x 4,395,368 / 65,536) or, in any other language, kilometres
// (x 105,512 / 65,536 more); below 1.0 nothing; the rev fraction, or for the Classic cluster
// the needle's angle (fraction x 20, whole part, - 18) and the drum's (speed x 180 / 100).
TEST_F(OsdTest, TheInstrumentValuesComeFromTheCar)
{
    struct Case
    {
        const char* pszName;
        int nCarType;
        int nLanguage;
        int32_t xSpeed;
        int32_t nRevs, nMaxRevs;
        int8_t nGear;
        int32_t nShownSpeed, nShownRevs;
    };
    const Case aCases[] = {
        {"standing, Modern", 0, 0, 0, 0, 6000, 0, 0, 0},
        // 977 x 67.07 = 65,525.8 (16.16): still below 1.0.
        {"just below one mile an hour", 0, 0, 977, 3000, 6000, 1, 0, kOne / 2},
        {"one mile an hour", 0, 0, 978, 3000, 6000, 1, 1, kOne / 2},
        {"1.0 of speed in miles", 0, 0, kOne, 6000, 6000, 3, 67, kOne},
        // 4,395,368 x 1.61 = 7,076,652: 107.98.
        {"1.0 of speed in kilometres", 0, 1, kOne, 6000, 6000, 3, 107, kOne},
        {"3.0 in miles", 1, 0, 3 * kOne, 1500, 6000, 4, 201, kOne / 4},
        // 13,186,104 x 1.61 = 21,229,958: 323.9.
        {"3.0 in kilometres, German", 2, 2, 3 * kOne, 1500, 6000, 4, 323, kOne / 4},
        {"reversing", 0, 0, -2 * kOne, 1500, 6000, 7, 0, kOne / 4},
        // Classic: the drum turns 1.8 a mile; the needle from -18 to +2.
        {"Classic, standing", 3, 0, 0, 0, 6000, 0, 0, -18},
        {"Classic, half revs", 4, 0, kOne, 3000, 6000, 2, 120, -8},
        {"Classic, 0.99 of the revs", 5, 0, kOne, 5940, 6000, 2, 120, 1},
        {"Classic, full revs, km/h", 8, 1, kOne, 6000, 6000, 5, 192, 2},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        SetCarType(0, c.nCarType);
        SetLanguage(c.nLanguage, 1);
        gaCarBody[0].Speed = c.xSpeed;
        gaCarMechanics[0].EngineRevs = c.nRevs;
        gaCarMechanics[0].MaxRevs = c.nMaxRevs;
        gaCarMechanics[0].Gear = c.nGear;
        Osd_PrepareInstruments(0);
        const OsdViewState& v = osd::View(0);
        EXPECT_EQ(v.speed, c.nShownSpeed);
        EXPECT_EQ(v.revs, c.nShownRevs);
        EXPECT_EQ(v.gear, c.nGear);
    }
}

// The meter from the car's jump timer b: above 3.6 s of ticks, 1 - (4.0 s - b) / 0.4 s; up to
// it, 1 - b / 3.6 s; held to 0..1.0. Without the option it keeps its value.
TEST_F(OsdTest, TheMeterFollowsTheJumpTimer)
{
    struct Case
    {
        BOOL bo50;
        uint8_t uTicks;
        int32_t xMeter; // within 1/4096
    };
    const Case aCases[] = {
        {FALSE, 0, kOne},
        {FALSE, 45, kOne / 2},
        {FALSE, 90, 0},
        {FALSE, 91, kOne / 10},
        {FALSE, 99, kOne * 9 / 10},
        {FALSE, 100, kOne},
        {FALSE, 255, kOne},
        {TRUE, 0, kOne},
        {TRUE, 90, kOne / 2},
        {TRUE, 180, 0},
        {TRUE, 181, kOne / 20},
        {TRUE, 199, kOne * 19 / 20},
        {TRUE, 200, kOne},
        {TRUE, 230, kOne},
    };
    SetMeterOption(true);
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << (c.bo50 ? "50" : "25") << " ticks, " << +c.uTicks);
        gbo50HzMode = c.bo50;
        gaCarBody[1].JumpTicks = c.uTicks;
        Osd_UpdateMeter(1);
        const int32_t xMeter = Osd_GetTickMeterForTests(1);
        EXPECT_NEAR(xMeter, c.xMeter, 16);
        EXPECT_GE(xMeter, 0);
        EXPECT_LE(xMeter, kOne);
        if (c.xMeter == kOne)
        {
            EXPECT_EQ(xMeter, kOne);
        }
    }
    SetMeterOption(false);
    gaCarBody[1].JumpTicks = 0;
    Osd_UpdateMeter(1);
    EXPECT_EQ(Osd_GetTickMeterForTests(1), kOne) << "the option off leaves the meter alone";
}

// ---- Progress and the network order ----

// The view's progress: head / N, 1.0 once finished or no longer active, 0 without cat's eyes;
// a remote head from the network beyond the chain is held at the finish.
TEST_F(OsdTest, TheProgressIsTheHeadOverTheChain)
{
    gnNumCatsEyes = 200;
    gaCatsEyeHead[0] = 50;
    gaCatsEyeHead[1] = 150;
    Disp_TakeFrameSnapshot(0);
    EXPECT_EQ(osd::View(0).progress, kOne / 4);
    EXPECT_EQ(osd::View(0).otherProgress, kOne * 3 / 4);
    EXPECT_EQ(osd::View(1).progress, kOne * 3 / 4);
    OnPlayerFinished(1);
    Disp_TakeFrameSnapshot(0);
    EXPECT_EQ(osd::View(1).progress, kOne);
    EXPECT_EQ(osd::View(0).otherProgress, kOne);

    gboNetworkGame = TRUE;
    gnNetRaceState = 3;
    SetRemote(0, true, 1, "AAAA");
    SetRemote(1, true, 2, "BBBB");
    SetRemote(2, true, 3, "CCCC");
    gaNetRemoteCar[0].nHead = 100;
    gaNetRemoteCar[1].nHead = 5000; // from the network: beyond the chain
    gaNetRemoteCar[2].nHead = -7;
    Disp_TakeFrameSnapshot(0);
    EXPECT_EQ(osd::View(0).aRemoteProgress[0], kOne / 2);
    EXPECT_EQ(osd::View(0).aRemoteProgress[1], kOne);
    EXPECT_EQ(osd::View(0).aRemoteProgress[2], 0);
    EXPECT_FALSE(osd::View(0).aboRemoteRacing[3]);

    gnNumCatsEyes = 0;
    Disp_TakeFrameSnapshot(0);
    EXPECT_EQ(osd::View(0).progress, 0);
    EXPECT_EQ(osd::View(0).nNetPlaces, 0);
}

// Place by place, the player with the most cat's eyes passed; as many, the earlier last split
// time; as many at the same time, the one held first (the local player first of all).
TEST_F(OsdTest, TheNetworkOrderIsByCatsEyesThenTheEarlierSplit)
{
    gnNumCatsEyes = 100;
    gboNetworkGame = TRUE;
    SetCarType(0, 6);
    struct Remote
    {
        bool boInGame;
        int32_t nHead;
        uint32_t uTime;
        int nCarType;
    };
    struct Case
    {
        const char* pszName;
        int32_t nHead; // the local player's
        int32_t nLastSplitTime;
        int nOthers; // gnNetRaceState
        std::array<Remote, 4> remotes;
        std::vector<int> order;    // 0 the local player, 1 + s slot s
        std::array<int, 4> places; // Osd_GetNetworkPlace of slots 0-3
    };
    const Case aCases[] = {
        {"most cat's eyes first",
         50,
         3000,
         3,
         {{{true, 40, 2000, 1}, {true, 60, 9000, 2}, {true, 50, 2500, 9}, {false, 99, 0, 4}}},
         {2, 3, 0, 1},
         {4, 1, 2, 0}},
        {"as many and as early: the one held first",
         50,
         3000,
         2,
         {{{true, 50, 3000, 1}, {true, 50, 3000, 2}, {false, 0, 0, 0}, {false, 0, 0, 0}}},
         {0, 1, 2},
         {2, 3, 0, 0}},
        {"as many, the local player later",
         50,
         3000,
         1,
         {{{true, 50, 2999, 1}, {false, 0, 0, 0}, {false, 0, 0, 0}, {false, 0, 0, 0}}},
         {1, 0},
         {1, 0, 0, 0}},
        {"a player who left is not placed",
         10,
         3000,
         2,
         {{{false, 90, 0, 1}, {true, 20, 5000, 12}, {true, 5, 100, 13}, {false, 0, 0, 0}}},
         {2, 0, 3},
         {0, 1, 3, 0}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        Osd_ResetState();
        gaCatsEyeHead[0] = c.nHead;
        gnLastSplitTime = c.nLastSplitTime;
        gnNetRaceState = c.nOthers;
        for (int s = 0; s < 4; ++s)
        {
            const Remote& r = c.remotes[static_cast<size_t>(s)];
            SetRemote(s, r.boInGame, r.nCarType, "WXYZ");
            gaNetRemoteCar[s].nHead = r.nHead;
            gaNetRemoteCar[s].uLastSplitTime = r.uTime;
        }
        Disp_TakeFrameSnapshot(0);
        const OsdViewState& v = osd::View(0);
        ASSERT_EQ(v.nNetPlaces, static_cast<int>(c.order.size()));
        for (size_t r = 0; r < c.order.size(); ++r)
        {
            SCOPED_TRACE(r);
            EXPECT_EQ(v.aNetOrder[r], c.order[r]);
            const int nPlayer = c.order[r];
            EXPECT_EQ(v.aNetCarType[r],
                      nPlayer == 0 ? 6 : c.remotes[static_cast<size_t>(nPlayer - 1)].nCarType);
        }
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(Osd_GetNetworkPlace(s), c.places[static_cast<size_t>(s)]) << "slot " << s;
    }
}

// ---- The standings ----

// The split table the standings read: nRows rows, the human of split bit nBit at index nPlace
// of every row (id the car type), the rivals' ids 15 - index.
void MakeSplitTable(int nRows, int nBit, int nPlace, int nCarType)
{
    gpSplitTable = static_cast<SplitTableEntry*>(
        DkHeapAlloc(sizeof(SplitTableEntry) * RIVAL_ENTRIES * static_cast<size_t>(nRows)));
    ASSERT_NE(gpSplitTable, nullptr);
    gnSplitTableRows = nRows;
    for (int r = 0; r < nRows; ++r)
        for (int i = 0; i < RIVAL_ENTRIES; ++i)
        {
            SplitTableEntry& e = gpSplitTable[r * RIVAL_ENTRIES + i];
            e.time = static_cast<uint32_t>(1000 + 10 * i);
            e.player = SPLIT_PLAYER_RIVAL;
            e.id = static_cast<int16_t>(RIVAL_ENTRIES - 1 - i);
            if (i == nPlace)
            {
                e.player = static_cast<int16_t>(nBit);
                e.id = static_cast<int16_t>(nCarType);
            }
        }
}

// The window of four places around the player: at the top, in the second row, or at the bottom
// in the last two places; over 16 entrants, 8 at difficulty 0, and one fewer in a game of turns
// while the first player drives.
TEST_F(OsdTest, TheStandingsWindowFollowsThePlace)
{
    struct Case
    {
        const char* pszName;
        int nGameType, nDriving, nDifficulty;
        int nPlace;
        int nFirst, nHighlight;
    };
    const Case aCases[] = {
        {"16, first", 0, 0, 1, 0, 0, 0},
        {"16, middle", 0, 0, 2, 7, 6, 1},
        {"16, second", 0, 0, 1, 1, 0, 1},
        {"16, third-last", 0, 0, 1, 13, 12, 1},
        {"16, second-last", 0, 0, 1, 14, 12, 2},
        {"16, last", 0, 0, 1, 15, 12, 3},
        {"8, first", 0, 0, 0, 0, 0, 0},
        {"8, middle", 0, 0, 0, 3, 2, 1},
        {"8, second-last", 0, 0, 0, 6, 4, 2},
        {"8, last", 0, 0, 0, 7, 4, 3},
        {"turns, the first player, first", 2, 0, 1, 0, 0, 0},
        {"turns, the first player, middle", 2, 0, 1, 7, 6, 1},
        {"turns, the first player, second-last of 15", 2, 0, 1, 13, 11, 2},
        {"turns, the first player, last of 15", 2, 0, 1, 14, 11, 3},
        {"turns, the second player, second-last", 2, 1, 1, 14, 12, 2},
        {"turns, the first player at 8, last of 7", 2, 0, 0, 6, 3, 3},
    };
    gnNumCatsEyes = 100;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        Osd_ResetState();
        gnRaceGameType = c.nGameType;
        gnCurrentPlayer = static_cast<uint8_t>(c.nDriving);
        SetLanguage(0, c.nDifficulty);
        MakeSplitTable(3, c.nGameType == 2 ? c.nDriving : 0, c.nPlace, 9);
        CatsEye_SetSplitIndexForTests(0, 2);
        Disp_TakeFrameSnapshot(0);
        const OsdViewState& v = osd::View(0);
        EXPECT_EQ(v.place, c.nPlace);
        ASSERT_TRUE(v.boWindowSet);
        EXPECT_EQ(v.highlight, c.nHighlight);
        for (int j = 0; j < 4; ++j)
        {
            SCOPED_TRACE(j);
            const int nAt = c.nFirst + j;
            EXPECT_EQ(v.window[j], nAt);
            EXPECT_EQ(v.rowIsHuman[j], nAt == c.nPlace ? TRUE : FALSE);
            EXPECT_EQ(v.rowDriver[j], nAt == c.nPlace ? 9 : RIVAL_ENTRIES - 1 - nAt);
        }
    }
}

// Before any split the place is none and the rows are empty; at the first split (the start)
// the window is set and the rows still empty.
TEST_F(OsdTest, TheRowsAreEmptyBeforeTheFirstSplit)
{
    gnNumCatsEyes = 100;
    SetLanguage(0, 1);
    MakeSplitTable(3, 0, 5, 9);
    for (int nSplit : {-1, 0})
    {
        SCOPED_TRACE(nSplit);
        CatsEye_SetSplitIndexForTests(0, nSplit);
        Disp_TakeFrameSnapshot(0);
        const OsdViewState& v = osd::View(0);
        EXPECT_EQ(v.place, nSplit < 0 ? OSD_NO_PLACE : 5);
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_EQ(v.rowDriver[j], OSD_NO_DRIVER);
            EXPECT_FALSE(v.rowIsHuman[j]);
        }
    }
}

// ---- Drawing ----

// The data kit's pictures and fonts of the display, written once for the program.
fs::path& DataDir()
{
    static fs::path dir;
    return dir;
}

void WriteDisplayData(const fs::path& root)
{
    using namespace datakit;
    const auto bmp = [](const fs::path& file, const Image& image)
    {
        fs::create_directories(file.parent_path());
        WriteImageFile(file, FormatBmp(image));
    };
    const fs::path osd = root / "images" / "osdnew";
    for (const char* pszClass : {"low", "High"})
        for (int n = 0; n < kOsdCommonImages; ++n)
        {
            const std::string name = n == kOsdVerticalBar && std::string(pszClass) == "High"
                                         ? kOsdVerticalBarHigh
                                         : kOsdCommonNames[n];
            bmp(osd / pszClass / "common" / (name + ".bmp"), OsdCommonImage(n));
        }
    for (const auto& [pszClass, nNumerals] :
         {std::pair<const char*, int>{"Low", kClassicNumerals}, {"High", kClassicHighNumerals}})
    {
        bmp(osd / pszClass / "classic" / "needle.bmp", ClassicNeedleImage());
        for (int k = 1; k <= nNumerals; ++k)
        {
            char szName[32];
            std::snprintf(szName, sizeof szName, "clswhl%02d.bmp", k);
            bmp(osd / pszClass / "classic" / szName, ClassicNumeralImage(k));
        }
    }
    for (const OsdModernLayout& layout : kOsdModernLayouts)
        bmp(osd / "revs" / layout.file, OsdModernImage(layout));
    for (const OsdClassicLayout& layout : kOsdClassicLayouts)
        for (const char panel : {'a', 'b', 'c'})
            bmp(osd / "revs" / "classic" / (std::string(layout.size) + panel + ".bmp"),
                OsdClassicPanelImage(layout, panel));
    bmp(osd / "arrws.bmp", ArrowSheetImage());
    bmp(root / "images" / "go!.bmp", GoLightImage());
    bmp(root / "images" / "cntdown2.bmp", StartLightsImage());
    for (const char* pszSize : {"320x240", "512x384", "640x480", "800x600"})
    {
        const fs::path dir = root / "fonts" / pszSize;
        fs::create_directories(dir);
        WriteImageFile(dir / "option.fon", FormatFont(FontStyle{}));
        if (std::string(pszSize) == "800x600")
            continue;
        WriteImageFile(dir / "placenum.fon", FormatFont(FontStyle{}));
        WriteImageFile(dir / "numbers.fon", FormatFont(FontStyle{1, {255, 255, 255}, true, 1}));
        WriteImageFile(dir / "classic.fon", FormatFont(FontStyle{}));
    }
}

// One printed line as the glyph queue holds it: its font, text, first glyph's corner, right
// end and colour.
struct Printed
{
    const DK_FONT* pFont = nullptr;
    std::string text;
    int x = 0, y = 0, right = 0, bottom = 0;
    std::array<uint8_t, 4> colour{};
};

std::array<uint8_t, 4> Colour(const uint8_t* p)
{
    return {p[0], p[1], p[2], p[3]};
}
constexpr std::array<uint8_t, 4> kWhite{255, 255, 255, 255};

// ---- The standings rows' columns ----

// A player's name as the record holds it (at most eleven characters).
void SetPlayerName(int nPlayer, const char* pszName)
{
    uint8_t* p = &gaRaceGameData[GD_LOCAL_PLAYERS + nPlayer * kPlayerSize + PI_NAME];
    std::memset(p, 0, PLAYER_NAME_SIZE);
    std::memcpy(p, pszName, std::min<size_t>(std::strlen(pszName), PLAYER_NAME_SIZE - 1));
}

// The installation's font of the file name for a screen size.
datakit::FontStyle SizedFont(const char* pszSize, const std::string& file)
{
    for (const auto& [name, style] : datakit::SizedFontStyles(pszSize))
        if (name == file)
            return style;
    ADD_FAILURE() << "no " << file << " at " << pszSize;
    return {};
}

std::string Surname(const char* pszName)
{
    const char* pszLast = std::strrchr(pszName, ' ');
    return pszLast != nullptr ? pszLast + 1 : pszName;
}

DK_RECT ScaledRect(int x, int y, int w, int h)
{
    const DK_RECT rect640 = Rect(x, y, w, h);
    return *Osd_ScaleRect(&rect640);
}

// A standings row on the screen, and the four together.
DK_RECT StandingsRow(int nRow)
{
    return ScaledRect(16, 15 + 19 * nRow, 125, 19);
}
DK_RECT StandingsRows()
{
    return ScaledRect(16, 15, 125, 4 * 19);
}

bool Inside(int x, int y, int nRight, int nBottom, const DK_RECT& box)
{
    return x >= box.x && y >= box.y && nRight <= box.x + box.w && nBottom <= box.y + box.h;
}
bool Inside(const DK_RECT& r, const DK_RECT& box)
{
    return Inside(r.x, r.y, r.x + r.w, r.y + r.h, box);
}

// What a standings row shows: its place numbers, make badges and names, each found by where it
// stands in the row's height.
struct StandingsRowShown
{
    std::vector<Printed> places, names;
    std::vector<DK_RECT> badges;
};

// The drawing tests: a display of the size asked for, the load of the display over it with
// the data kit's files, the title and result fonts, and texts that read "T<number>".
class OsdDrawTest : public OsdTest
{
protected:
    static void SetUpTestSuite()
    {
        DataDir() = fs::temp_directory_path() / ("dezor_osd_test_" + std::to_string(getpid()));
        fs::remove_all(DataDir());
        WriteDisplayData(DataDir());
    }
    static void TearDownTestSuite()
    {
        std::error_code error;
        fs::remove_all(DataDir(), error);
    }
    void TearDown() override
    {
        // Nothing the display drew was reported.
        if (boOpen)
        {
            EXPECT_EQ(DkGetReportCount(), uOpenReports) << DkGetLastReportMessage();
        }
        Close();
        DkSetHardwareType(0);
        OsdTest::TearDown();
    }

    void Open(int nWidth, int nHeight)
    {
        stage::DisplayOptions options;
        options.width = nWidth;
        options.height = nHeight;
        options.threads = 1;
        std::string problem;
        bool boPrepared = false;
        output += CaptureOutput([&] { boPrepared = stage::PrepareDisplay(options, &problem); });
        ASSERT_TRUE(boPrepared) << problem;
        boOpen = true;
        output += CaptureOutput(
            []
            {
                DkInitialiseDisplay(nullptr, 0, "c:\\none.pal", DKID_16BIT, DKLF_AS_GIVEN);
                DkInit3D();
                DkInitialisePolyBlits();
                DkInitialise2DTriangles();
                DkInitialiseFonts(16);
            });
        ASSERT_NE(d2d, nullptr) << output;
        ASSERT_EQ(d2d->nWidth, nWidth);
        DkSetCDPath(DataDir().string().c_str());
        // Text n reads "T<n>".
        textImage.clear();
        for (int n = 0; n < 400; ++n)
        {
            const std::string line = "T" + std::to_string(n) + "\n";
            textImage.insert(textImage.end(), line.begin(), line.end());
        }
        char* pImage = textImage.data();
        const uint32_t uSize = static_cast<uint32_t>(textImage.size());
        DkInitialiseLanguageText(1, 400, &pImage, &uSize);
        DkSetLanguage(0);
        gpTitleFont = MakeFont(datakit::FontStyle{2, {250, 210, 60}, true});
        gpResultFont = MakeFont(datakit::FontStyle{});
        output += CaptureOutput([] { Osd_Load(); });
        ASSERT_NE(osd::gapCommon[osd::kImgWhite], nullptr) << output;
        Flush();
        uOpenReports = DkGetReportCount();
    }
    void Close()
    {
        if (!boOpen)
            return;
        boOpen = false;
        Flush();
        gpTitleFont = gpResultFont = nullptr;
        DkFreeLanguageText();
        output += CaptureOutput([] { stage::CloseDisplay(); });
        DkResetDataPathsForTests();
        // The display's end forgot the race's entries.
        GameData_UseRecordForTests(gaRaceGameData.data());
        DK_ENTRIES entries{};
        entries.IsRallySchool = GameData_IsRallySchool;
        entries.GetGameType = [] { return gnRaceGameType; };
        DkRegisterEntries(&entries);
    }
    DK_FONT* MakeFont(const datakit::FontStyle& style)
    {
        const Bytes file = datakit::FormatFont(style);
        DK_FONT* pFont = nullptr;
        output += CaptureOutput(
            [&] { pFont = DkCreateFont(file.data(), static_cast<uint32_t>(file.size()), 0); });
        EXPECT_NE(pFont, nullptr);
        return pFont;
    }
    // Empties the queues of blits and triangles.
    void Flush()
    {
        output += CaptureOutput(
            []
            {
                DkDrawPolyBlitQueue3();
                DkDrawPolyBlitQueue2();
                DkDrawPolyBlitQueue1();
                DkProcess2DTriangles();
                DkProcess2DTrianglesB();
            });
    }
    // What was queued since the last call, back queue first; the queues emptied.
    std::vector<DK_POLYBLIT> Take()
    {
        std::vector<DK_POLYBLIT> blits;
        for (int o = BLIT_TO_BACK; o >= BLIT_TO_FRONT; --o)
            for (int i = 0; i < DkGetPolyBlitCount(o); ++i)
                blits.push_back(*DkGetPolyBlit(o, i));
        Flush();
        return blits;
    }
    // One frame: the snapshot, then views 0 to nViews - 1 as the frame renderer draws them.
    std::vector<DK_POLYBLIT> Frame(int nViews = 1)
    {
        Disp_TakeFrameSnapshot(0);
        for (int v = 0; v < nViews; ++v)
            Osd_DrawPlayerView(v);
        return Take();
    }

    static std::vector<DK_POLYBLIT> Of(const std::vector<DK_POLYBLIT>& blits,
                                       const DK_TEXTURE* pTexture)
    {
        std::vector<DK_POLYBLIT> out;
        for (const DK_POLYBLIT& b : blits)
            if (pTexture != nullptr && b.pTexture == pTexture)
                out.push_back(b);
        return out;
    }
    static std::vector<DK_POLYBLIT> OfCommon(const std::vector<DK_POLYBLIT>& blits, int nImage)
    {
        return Of(blits, osd::gapCommon[nImage]);
    }

    // The lines printed in the blits, in order.
    static std::vector<Printed> Texts(const std::vector<DK_POLYBLIT>& blits)
    {
        const DK_FONT* apFonts[] = {osd::gpOptionFont,  osd::gpPlaceFont, osd::gpNumbersFont,
                                    osd::gpClassicFont, gpTitleFont,      gpResultFont};
        std::vector<Printed> lines;
        bool boInLine = false;
        int nNextX = 0;
        for (const DK_POLYBLIT& b : blits)
        {
            const DK_FONT* pFont = nullptr;
            char c = '?';
            for (const DK_FONT* f : apFonts)
                if (f != nullptr && f->pTexture == b.pTexture)
                {
                    pFont = f;
                    for (int g = 0; g < f->uGlyphs; ++g)
                        if (Same(f->pGlyphs[g].rect, b.source))
                            c = static_cast<char>(f->pGlyphs[g].uCode);
                }
            if (pFont == nullptr)
            {
                boInLine = false;
                continue;
            }
            const auto colour = Colour(b.colour);
            if (!boInLine || lines.back().pFont != pFont || lines.back().y != b.destination.y ||
                lines.back().colour != colour || b.destination.x != nNextX)
                lines.push_back(Printed{pFont, "", b.destination.x, b.destination.y, 0, 0, colour});
            boInLine = true;
            lines.back().text += c;
            lines.back().right = b.destination.x + b.destination.w;
            lines.back().bottom = std::max(lines.back().bottom, b.destination.y + b.destination.h);
            nNextX = lines.back().right + pFont->nHSpacing;
        }
        return lines;
    }
    // The lines of the font.
    static std::vector<Printed> TextsIn(const std::vector<DK_POLYBLIT>& blits, const DK_FONT* pFont)
    {
        std::vector<Printed> out;
        for (const Printed& p : Texts(blits))
            if (p.pFont == pFont)
                out.push_back(p);
        return out;
    }
    // Whether a line of the text stands anywhere.
    static bool Shows(const std::vector<DK_POLYBLIT>& blits, const std::string& text)
    {
        for (const Printed& p : Texts(blits))
            if (p.text == text)
                return true;
        return false;
    }

    // The four standings rows' texts and badges, by where they stand.
    static std::array<StandingsRowShown, OSD_STANDING_ROWS>
    ShownRows(const std::vector<DK_POLYBLIT>& blits)
    {
        std::array<StandingsRowShown, OSD_STANDING_ROWS> rows;
        const auto rowAt = [](int y) -> int
        {
            for (int j = 0; j < OSD_STANDING_ROWS; ++j)
            {
                const DK_RECT row = StandingsRow(j);
                if (y >= row.y && y < row.y + row.h)
                    return j;
            }
            return -1;
        };
        for (const Printed& p : Texts(blits))
        {
            const int j = rowAt(p.y);
            if (j >= 0 && p.pFont == osd::gpPlaceFont)
                rows[j].places.push_back(p);
            else if (j >= 0 && p.pFont == gpResultFont)
                rows[j].names.push_back(p);
        }
        std::set<int> logos;
        for (int nType = 0; nType < 14; ++nType)
            logos.insert(osd::LogoImage(nType));
        for (int nImage : logos)
            for (const DK_POLYBLIT& b : OfCommon(blits, nImage))
            {
                const int j = rowAt(b.destination.y + b.destination.h / 2);
                if (j >= 0)
                    rows[j].badges.push_back(b.destination);
            }
        return rows;
    }

    std::string output;
    std::vector<char> textImage;
    bool boOpen = false;
    uint32_t uOpenReports = 0;
};

// The segments lit over the rev fraction: the first always, segment k only above k / 16.
TEST_F(OsdDrawTest, TheRevBarLightsEachSegmentAboveItsSixteenth)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetCarType(0, kModernCar);
    SetDisplay(1);
    struct Case
    {
        int32_t xRevs;
        int nLit; // segments 1 to nLit
    };
    const Case aCases[] = {
        {0, 1},          {2 * 4096, 1},       {2 * 4096 + 1, 2}, {7 * 4096, 6}, {7 * 4096 + 1, 7},
        {15 * 4096, 14}, {15 * 4096 + 1, 15}, {kOne, 15}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.xRevs);
        Disp_TakeFrameSnapshot(0);
        osd::ViewForWrite(0).revs = c.xRevs;
        Osd_DrawModernCluster(0);
        std::vector<int> lit;
        for (const DK_POLYBLIT& b : Of(Take(), osd::gpModernTexture))
            for (int k = 1; k <= 15; ++k)
                if (Same(b.source, osd::gaModernPair[osd::kModernSegment1 + k - 1].source))
                {
                    lit.push_back(k);
                    EXPECT_RECT(b.destination,
                                osd::gaModernPair[osd::kModernSegment1 + k - 1].destination);
                    EXPECT_EQ(b.order, 1);
                    EXPECT_EQ(Colour(b.colour), (std::array<uint8_t, 4>{255, 255, 255, 192}));
                }
        std::vector<int> wanted;
        for (int k = 1; k <= c.nLit; ++k)
            wanted.push_back(k);
        EXPECT_EQ(lit, wanted);
    }
}

// Speed right-aligned by its digits, the gear, and the units label of the language.
TEST_F(OsdDrawTest, TheModernSpeedAndGearStandInTheirPlaces)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetCarType(0, kModernCar);
    SetDisplay(1);
    struct Case
    {
        int nSpeed;
        int8_t nGear;
        int nLanguage;
        int x; // of the speed: 0.847, 0.839 or 0.831 of 640
        const char* pszGear;
    };
    const Case aCases[] = {
        {0, 0, 0, 542, "N"},  {9, 7, 1, 542, "R"},   {10, 1, 0, 536, "1"},
        {99, 4, 3, 536, "4"}, {100, 5, 0, 531, "5"}, {254, 6, 4, 531, "6"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.nSpeed);
        SetLanguage(c.nLanguage, 1);
        Disp_TakeFrameSnapshot(0);
        osd::ViewForWrite(0).speed = c.nSpeed;
        osd::ViewForWrite(0).gear = c.nGear;
        Osd_DrawModernCluster(0);
        const std::vector<DK_POLYBLIT> blits = Take();
        const std::vector<Printed> lines = TextsIn(blits, osd::gpNumbersFont);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, std::to_string(c.nSpeed));
        EXPECT_EQ(lines[0].x, c.x);
        EXPECT_EQ(lines[0].y, 409); // 0.854 of 480
        EXPECT_EQ(lines[0].colour, (std::array<uint8_t, 4>{255, 255, 255, 192}));
        EXPECT_EQ(lines[1].text, c.pszGear);
        EXPECT_EQ(lines[1].x, 604); // 0.944
        EXPECT_EQ(lines[1].y, 323); // 0.673
        const int nLabel = c.nLanguage == 0 ? osd::kModernMph : osd::kModernKmh;
        int nLabels = 0;
        for (const DK_POLYBLIT& b : Of(blits, osd::gpModernTexture))
            for (int p : {osd::kModernMph, osd::kModernKmh})
                if (Same(b.source, osd::gaModernPair[p].source))
                {
                    ++nLabels;
                    EXPECT_EQ(p, nLabel);
                }
        EXPECT_EQ(nLabels, 1);
    }
}

// Level 0 draws no cluster; 1 and 3 the cluster without the bar's parts; 2 with them, and with
// two players on the screen never. At 320 the cap is in the screen's own pixels.
TEST_F(OsdDrawTest, TheDisplayLevelChoosesTheClustersParts)
{
    struct Case
    {
        int nWidth, nHeight;
        int nCarType;
        int nLevel;
        int nGameType;
        bool boCluster;
        bool boBar;
        DK_RECT cap;
        DK_RECT left{}, right{}; // the bars, at 640
    };
    const Case aCases[] = {
        {640, 480, kModernCar, 0, 0, false, false, {}},
        {640, 480, kModernCar, 1, 0, true, false, {}},
        {640, 480, kModernCar, 2, 0, true, true, Rect(618, 11, 16, 4), Rect(618, 15, 4, 302),
         Rect(630, 15, 4, 302)},
        {640, 480, kModernCar, 3, 0, true, false, {}},
        {640, 480, kModernCar, 2, 1, true, false, {}},
        {640, 480, kClassicCar, 0, 0, false, false, {}},
        {640, 480, kClassicCar, 1, 0, true, false, {}},
        {640, 480, kClassicCar, 2, 0, true, true, Rect(618, 11, 16, 4), Rect(618, 14, 4, 259),
         Rect(630, 15, 4, 243)},
        {640, 480, kClassicCar, 3, 0, true, false, {}},
        {320, 240, kModernCar, 2, 0, true, true, Rect(309, 6, 7, 1)},
        {320, 240, kClassicCar, 2, 0, true, true, Rect(309, 6, 7, 1)},
        {800, 600, kModernCar, 2, 0, true, true, Rect(772, 13, 20, 5)},
    };
    int nWidth = 0;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << c.nWidth << ", car " << c.nCarType << ", level "
                                          << c.nLevel << ", game " << c.nGameType);
        if (c.nWidth != nWidth)
        {
            Close();
            SetCarType(0, c.nCarType);
            ASSERT_NO_FATAL_FAILURE(Open(c.nWidth, c.nHeight));
            nWidth = c.nWidth;
        }
        gnRaceGameType = c.nGameType;
        SetCarType(0, c.nCarType);
        SetCarType(1, c.nCarType);
        CaptureOutput([] { Osd_Load(); });
        Flush();
        SetDisplay(c.nLevel);
        Disp_TakeFrameSnapshot(0);
        if (c.nCarType == kClassicCar)
            Osd_DrawClassicCluster(0);
        else
            Osd_DrawModernCluster(0);
        const std::vector<DK_POLYBLIT> blits = Take();
        EXPECT_EQ(blits.empty(), !c.boCluster);
        const std::vector<DK_POLYBLIT> caps = OfCommon(blits, osd::kImgBarCap);
        const std::vector<DK_POLYBLIT> bars = OfCommon(blits, osd::kImgVBar);
        ASSERT_EQ(caps.size(), c.boBar ? 1u : 0u);
        EXPECT_EQ(bars.size(), c.boBar ? 2u : 0u);
        if (c.boBar)
        {
            EXPECT_RECT(caps[0].destination, c.cap);
        }
        if (c.boBar && c.nWidth == 640)
        {
            EXPECT_RECT(bars[0].destination, c.left);
            EXPECT_RECT(bars[1].destination, c.right);
        }
    }
}

// The Classic needle turns by its angle about its pivot; the drum shows the numerals within 49
// of the top, each turned back by its distance, 20 apart.
TEST_F(OsdDrawTest, TheClassicNeedleAndDrumTurn)
{
    SetCarType(0, kClassicCar);
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(1);
    struct Case
    {
        int nNeedle;
        int nDrum;
        std::vector<std::pair<int, int>> numerals; // numeral, its angle
    };
    const Case aCases[] = {
        {-18, 0, {{1, 12}, {2, 32}}},
        {-8, 61, {{1, -49}, {2, -29}, {3, -9}, {4, 11}, {5, 31}}},
        {0, 62, {{2, -30}, {3, -10}, {4, 10}, {5, 30}}},
        {2, 120, {{4, -48}, {5, -28}, {6, -8}, {7, 12}, {8, 32}}},
        {2, 360, {{16, -48}, {17, -28}, {18, -8}, {19, 12}, {20, 32}}},
        {2, 400, {{18, -48}, {19, -28}, {20, -8}, {21, 12}}},
        // The last numeral up to 49 from the top and no further.
        {2, 461, {{21, -49}}},
        {2, 462, {}},
        {2, 520, {}},
    };
    const DK_RECT needleClip = Rect(374, 409, 264, 62);
    const DK_RECT drumClip = Rect(575, 268, 55, 142);
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.nDrum);
        Disp_TakeFrameSnapshot(0);
        osd::ViewForWrite(0).revs = c.nNeedle;
        osd::ViewForWrite(0).speed = c.nDrum;
        Osd_DrawClassicCluster(0);
        const std::vector<DK_POLYBLIT> blits = Take();
        // Panel c's second part first, then panels a, b and c, at alpha 200.
        ASSERT_GE(blits.size(), 4u);
        const int anPanel[4] = {osd::kClassicC2, osd::kClassicA, osd::kClassicB, osd::kClassicC};
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(i);
            const osd::RectPair& pair = osd::gaClassicPair[anPanel[i]];
            EXPECT_EQ(
                blits[static_cast<size_t>(i)].pTexture,
                osd::gapClassicPanel[anPanel[i] == osd::kClassicC2 ? osd::kClassicC : anPanel[i]]);
            EXPECT_RECT(blits[static_cast<size_t>(i)].source, pair.source);
            EXPECT_RECT(blits[static_cast<size_t>(i)].destination, pair.destination);
            EXPECT_EQ(Colour(blits[static_cast<size_t>(i)].colour),
                      (std::array<uint8_t, 4>{255, 255, 255, 200}));
        }
        const std::vector<DK_POLYBLIT> needle = Of(blits, osd::gapWheel[0]);
        ASSERT_EQ(needle.size(), 1u);
        EXPECT_RECT(needle[0].destination, Rect(576, 419, 4, 64));
        EXPECT_RECT(needle[0].clip, needleClip);
        EXPECT_EQ(needle[0].angle, c.nNeedle * 4096 / 360);
        EXPECT_EQ(needle[0].pivot.x, 578);
        EXPECT_EQ(needle[0].pivot.y, 804);
        std::vector<std::pair<int, int>> numerals;
        for (int k = 1; k <= 21; ++k)
            for (const DK_POLYBLIT& b : Of(blits, osd::gapWheel[k]))
            {
                numerals.emplace_back(k, b.angle);
                EXPECT_RECT(b.destination, Rect(k <= 10 ? 580 : 585, 336, 32, 32));
                EXPECT_RECT(b.clip, drumClip);
                EXPECT_EQ(b.pivot.x, 705);
                EXPECT_EQ(b.pivot.y, 365);
            }
        std::vector<std::pair<int, int>> wanted;
        for (const auto& [k, nAngle] : c.numerals)
            wanted.emplace_back(k, nAngle * 4096 / 360);
        EXPECT_EQ(numerals, wanted);
    }
}

// With two players on one screen both pivots move into the view: up by a share of the height
// on a stacked screen, and on a side-by-side one to the left by a share of the height too.
TEST_F(OsdDrawTest, TheClassicPivotsMoveWithTheView)
{
    SetCarType(0, kClassicCar);
    SetCarType(1, kClassicCar);
    gnRaceGameType = 1;
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(1);
    struct Case
    {
        BOOL boHorizontal;
        int nView;
        int nNeedleX, nNeedleY, nDrumX, nDrumY;
    };
    const Case aCases[] = {
        // 250 and 10 of 480 up.
        {TRUE, 0, 578, 554, 705, 115},
        {TRUE, 1, 578, 794, 705, 355},
        // 480 x 440 / 640 = 330 and 480 x 13 / 640 = 9.75 to the left.
        {FALSE, 0, 248, 804, 375, 365},
        {FALSE, 1, 569, 804, 696, 365},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << c.boHorizontal << " view " << c.nView);
        gboSplitHorizontal = c.boHorizontal;
        Disp_TakeFrameSnapshot(0);
        osd::ViewForWrite(c.nView).speed = 0;
        Osd_DrawClassicCluster(c.nView);
        const std::vector<DK_POLYBLIT> blits = Take();
        const std::vector<DK_POLYBLIT> needle = Of(blits, osd::gapWheel[0]);
        const std::vector<DK_POLYBLIT> drum = Of(blits, osd::gapWheel[1]);
        ASSERT_EQ(needle.size(), 1u);
        ASSERT_EQ(drum.size(), 1u);
        EXPECT_EQ(needle[0].pivot.x, c.nNeedleX);
        EXPECT_EQ(needle[0].pivot.y, c.nNeedleY);
        EXPECT_EQ(drum[0].pivot.x, c.nDrumX);
        EXPECT_EQ(drum[0].pivot.y, c.nDrumY);
    }
}

// ---- The co-driver's icons ----

class OsdIconTest : public OsdDrawTest
{
protected:
    std::vector<DK_POLYBLIT> Icons(int nView = 0)
    {
        Disp_TakeFrameSnapshot(0);
        Osd_DrawCoDriverIcons(nView);
        return Of(Take(), osd::gpArrowTexture);
    }
    static std::pair<int, int> Position(int nView, int nSlot)
    {
        int x = 0, y = 0;
        Osd_GetIconPositionForTests(nView, nSlot, &x, &y);
        return {x, y};
    }
};

// A new icon starts its life of twelve cat's eyes and drops in from y -64, 10 a frame, to its
// place (65 - 46 for one icon); the twelfth cat's eye passed takes it away.
TEST_F(OsdIconTest, AnIconDropsInAndLivesTwelveCatsEyes)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    Osd_SetCoDriverIcons(0, 3, OSD_NO_ICON, 1);
    for (int nFrame = 1; nFrame <= 10; ++nFrame)
    {
        SCOPED_TRACE(nFrame);
        const std::vector<DK_POLYBLIT> icons = Icons();
        const int y = nFrame <= 8 ? -64 + 10 * nFrame : 19;
        EXPECT_EQ(Position(0, 3), std::make_pair(288, y));
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_RECT(icons[0].destination, Rect(288, y + 32, 64, 64));
        EXPECT_RECT(icons[0].source, Rect(64, 64, 64, 64));
        EXPECT_EQ(icons[0].flags, static_cast<uint32_t>(DKPB_NONE));
        EXPECT_EQ(Osd_GetMessageSlotLifeForTests(0, 3), 12);
    }
    for (int nEye = 1; nEye <= 11; ++nEye)
        Osd_AgeMessageSlots(0);
    EXPECT_EQ(Osd_GetMessageSlotLifeForTests(0, 3), 1);
    EXPECT_EQ(Icons().size(), 1u) << "still there after eleven";
    Osd_AgeMessageSlots(0);
    EXPECT_EQ(Osd_GetMessageSlotLifeForTests(0, 3), 0);
    EXPECT_TRUE(Icons().empty()) << "gone after the twelfth";
    EXPECT_EQ(Osd_GetMessageSlotLifeForTests(0, 3), 0) << "and not started again";
}

// Two icons stand at 84 and 19; clearing the first moves the second to the first place.
TEST_F(OsdIconTest, ClearingTheFirstIconMovesTheSecondUp)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    Osd_SetCoDriverIcons(0, 2, 14, 2);
    std::vector<DK_POLYBLIT> icons;
    for (int nFrame = 0; nFrame < 20; ++nFrame)
        icons = Icons();
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(Position(0, 2), std::make_pair(288, 84));
    EXPECT_EQ(Position(0, 14), std::make_pair(288, 19));
    EXPECT_RECT(icons[0].source, Rect(128, 64, 64, 64));
    EXPECT_EQ(icons[0].flags, static_cast<uint32_t>(DKPB_NONE));
    EXPECT_RECT(icons[1].source, Rect(192, 0, 64, 64));
    EXPECT_EQ(icons[1].flags, static_cast<uint32_t>(DKPB_MIRROR_U));
    // Nothing queued under another slot number or none.
    for (int nSlot : {-1, 18, 255})
        Osd_ClearMessageSlot(nSlot, 0);
    EXPECT_EQ(Icons().size(), 2u);
    Osd_ClearMessageSlot(2, 0);
    EXPECT_EQ(Osd_GetMessageSlotLifeForTests(0, 2), 0);
    EXPECT_EQ(Osd_GetMessageSlotLifeForTests(0, 14), 12);
    icons = Icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_RECT(icons[0].source, Rect(192, 0, 64, 64));
    EXPECT_EQ(Position(0, 14), std::make_pair(288, 19));
    EXPECT_RECT(icons[0].destination, Rect(288, 51, 64, 64));
    Osd_ClearMessageSlot(14, 0);
    EXPECT_TRUE(Icons().empty());
    Osd_ClearMessageSlot(14, 0); // nothing left to clear
    EXPECT_TRUE(Icons().empty());
}

// Every slot's tile, slots 9 to 17 mirrored (blit flag 1); the display's flags on hardware
// class 6 for the others. Equal slot numbers show one icon.
TEST_F(OsdIconTest, EachSlotHasItsTileAndTheSecondNineAreMirrored)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    const DK_RECT aTile[9] = {Rect(192, 64, 64, 64), Rect(192, 64, 64, 64), Rect(128, 64, 64, 64),
                              Rect(64, 64, 64, 64),  Rect(0, 64, 64, 64),   Rect(192, 0, 64, 64),
                              Rect(128, 0, 64, 64),  Rect(64, 0, 64, 64),   Rect(0, 0, 64, 64)};
    for (int nHardware : {0, 6})
    {
        DkSetHardwareType(nHardware);
        for (int s = 0; s < OSD_MESSAGE_SLOTS; ++s)
        {
            SCOPED_TRACE(::testing::Message() << "slot " << s << " on class " << nHardware);
            Osd_SetCoDriverIcons(0, s, s, 2);
            const std::vector<DK_POLYBLIT> icons = Icons();
            ASSERT_EQ(icons.size(), 1u);
            EXPECT_RECT(icons[0].source, aTile[s % 9]);
            EXPECT_EQ(icons[0].flags, s < 9 ? (nHardware == 6 ? 0x48u : 0x08u) : 0x01u);
            EXPECT_EQ(Colour(icons[0].colour), (std::array<uint8_t, 4>{255, 255, 255, 170}));
        }
    }
}

// Two players on one screen: a new icon waits 10 frames at 50 ticks a second, 5 at 25, then
// one icon shows at once in its place.
TEST_F(OsdIconTest, TwoPlayersSeeOneIconAfterTheDelay)
{
    gnRaceGameType = 1;
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    for (BOOL bo50 : {TRUE, FALSE})
    {
        SCOPED_TRACE(bo50 ? "50 ticks" : "25 ticks");
        gbo50HzMode = bo50;
        Osd_ResetState();
        CaptureOutput([] { Osd_Load(); });
        Flush();
        Osd_SetCoDriverIcons(0, 4, 6, 2);
        int nHidden = 0;
        while (Icons().empty() && nHidden < 100)
            ++nHidden;
        EXPECT_EQ(nHidden, bo50 ? 10 : 5);
        const std::vector<DK_POLYBLIT> icons = Icons();
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_RECT(icons[0].source, Rect(0, 64, 64, 64));
        // At 288, 2 x 65 - 46 = 84 at once; stacked, the top view 254 left and 30 up.
        EXPECT_EQ(Position(0, 4), std::make_pair(288, 84));
        EXPECT_RECT(icons[0].destination, Rect(34, 86, 64, 64));
    }
}

// The icons are drawn by the view when the graphics option asks for them and the game is not
// paused.
TEST_F(OsdIconTest, TheViewDrawsTheIconsWhenAskedAndNotPaused)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    struct Case
    {
        bool boOption;
        int nState;
        bool boShown;
    };
    const Case aCases[] = {{true, GAME_STATE_RACE, true},
                           {false, GAME_STATE_RACE, false},
                           {true, GAME_STATE_PAUSE, false}};
    Osd_SetCoDriverIcons(0, 1, OSD_NO_ICON, 1);
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << c.boOption << " state " << c.nState);
        SetDisplay(2, c.boOption);
        GameHandler_SetStateForTests(c.nState);
        EXPECT_EQ(Of(Frame(), osd::gpArrowTexture).size(), c.boShown ? 1u : 0u);
    }
}

// Slot numbers out of range from the co-driver draw nothing and count for nothing.
TEST_F(OsdIconTest, SlotNumbersOutOfRangeDrawNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    for (int nSlot : {18, 200, -1, 1000})
    {
        SCOPED_TRACE(nSlot);
        Osd_SetCoDriverIcons(0, nSlot, nSlot, 2);
        EXPECT_TRUE(Icons().empty());
        Osd_SetCoDriverIcons(0, 5, nSlot, 2);
        EXPECT_EQ(Icons().size(), 1u) << "the good one shows alone";
        Osd_ClearMessageSlot(5, 0);
    }
}

// While a split shows, a lone view's arrow dropping in from above the screen is drawn only below
// the split line at the top, at every screen size: the part of each frame's arrow that shows
// (its rectangle within its clip) starts below the lowest glyph of the line. In its place the
// arrow shows whole; with no split its drop-in is not cut.
TEST_F(OsdIconTest, TheIconsAreNeverDrawnOverTheSplitLine)
{
    struct Case
    {
        int nWidth, nHeight;
        int nFontScale; // the data kit's time font of the size
    };
    const Case aCases[] = {{320, 240, 1}, {640, 480, 2}, {800, 600, 2}};
    const auto shown = [](const DK_POLYBLIT& b)
    {
        if (b.clip.w == 0)
            return b.destination;
        const int nTop = std::max(b.destination.y, b.clip.y);
        const int nBottom = std::min(b.destination.y + b.destination.h, b.clip.y + b.clip.h);
        return Rect(b.destination.x, nTop, b.destination.w, std::max(0, nBottom - nTop));
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << c.nWidth << "x" << c.nHeight);
        ASSERT_NO_FATAL_FAILURE(Open(c.nWidth, c.nHeight));
        DK_FONT* pTimeFont = MakeFont(datakit::FontStyle{c.nFontScale, {255, 255, 255}, true});
        ASSERT_NE(pTimeFont, nullptr);
        gapTimeFont[0] = gapTimeFont[1] = pTimeFont;
        StageTimer_ResetForTests();
        SplitTime_InitStage();
        gaBestSplitTimes[1] = 1000;
        StageTimer_Start(0);
        StageTimer_Advance(9 * kOne);
        gaSplitsPassed[0] = 1;
        SplitTime_PassSplit(0, 1, StageTimer_GetHundredths(0));
        Osd_SetCoDriverIcons(0, 3, OSD_NO_ICON, 1);
        DK_POLYBLIT icon{};
        for (int nFrame = 1; nFrame <= 10; ++nFrame)
        {
            SCOPED_TRACE(nFrame);
            Disp_TakeFrameSnapshot(0);
            Osd_DrawCoDriverIcons(0);
            SplitTime_Draw(0, TRUE);
            const std::vector<DK_POLYBLIT> blits = Take();
            int nLineBottom = -1;
            for (const DK_POLYBLIT& b : Of(blits, pTimeFont->pTexture))
                if (b.destination.y < c.nHeight / 2)
                    nLineBottom = std::max(nLineBottom, b.destination.y + b.destination.h);
            ASSERT_GT(nLineBottom, 0) << "the split line is drawn at the top";
            const std::vector<DK_POLYBLIT> icons = Of(blits, osd::gpArrowTexture);
            ASSERT_EQ(icons.size(), 1u);
            icon = icons[0];
            const DK_RECT part = shown(icon);
            if (part.h > 0)
            {
                EXPECT_GE(part.y, nLineBottom);
            }
        }
        EXPECT_RECT(shown(icon), icon.destination) << "in its place the arrow shows whole";
        // The split's display over, a new arrow drops in uncut.
        for (int t = 0; t < SPLIT_DISPLAY_TICKS; ++t)
            SplitTime_AgeSplits();
        Osd_ClearMessageSlot(3, 0);
        Osd_SetCoDriverIcons(0, 4, OSD_NO_ICON, 1);
        const std::vector<DK_POLYBLIT> icons = Icons();
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_LT(icons[0].destination.y, 0);
        EXPECT_EQ(icons[0].clip.w, 0);
        gapTimeFont[0] = gapTimeFont[1] = nullptr;
        StageTimer_ResetForTests();
        Close();
    }
}

// ---- The progress bar ----

// The bar's ticks: splits above 0.01 and up to 0.99; a fraction f at y = L - L f + 16.
TEST_F(OsdDrawTest, TheBarHasTicksOnlyWellInsideTheStage)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    gnNumCatsEyes = 100;
    const int32_t axFractions[9] = {0, 655, 656, 30000, 64880, 64881, kOne, kOne, kOne};
    std::copy(std::begin(axFractions), std::end(axFractions), gaSplitFraction);
    Disp_TakeFrameSnapshot(0);
    Osd_DrawProgress(0);
    std::vector<int> ys;
    for (const DK_POLYBLIT& b : OfCommon(Take(), osd::kImgWhite))
        if (b.destination.h == 2)
        {
            ys.push_back(b.destination.y);
            EXPECT_EQ(Colour(b.colour), kWhite);
        }
    // 300 - 3 + 16, 300 - 137 + 16, 300 - 296 + 16.
    EXPECT_EQ(ys, (std::vector<int>{313, 179, 20}));
}

// The stretches passed, each in the colour of its split's mark (green ahead, red otherwise) at
// alpha 128; the player's marker at x 610 and y L - L x progress.
TEST_F(OsdDrawTest, TheBarFillsThePassedStretchesByTheirMarks)
{
    SetCarType(0, kClassicCar);
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    gnNumCatsEyes = 80;
    gaCatsEyeHead[0] = 40;
    const int32_t axFractions[9] = {0,    kOne / 8, kOne / 4, kOne * 3 / 8, kOne * 5 / 8,
                                    kOne, kOne,     kOne,     kOne};
    std::copy(std::begin(axFractions), std::end(axFractions), gaSplitFraction);
    Osd_SetSplitMark(1, TRUE, 0);
    Osd_SetSplitMark(2, FALSE, 0);
    Disp_TakeFrameSnapshot(0);
    Osd_DrawProgress(0);
    const std::vector<DK_POLYBLIT> blits = Take();
    std::vector<std::pair<std::string, std::array<uint8_t, 4>>> got;
    for (const DK_POLYBLIT& b : blits)
        if (Same(b.source, Rect(0, 0, 1, 1)) && b.destination.x == 621)
            got.emplace_back(Str(b.destination), Colour(b.colour));
    // L = 250: 0 at 266, 1/8 at 266 - 31 = 235, 1/4 at 204, 3/8 at 173.
    const std::vector<std::pair<std::string, std::array<uint8_t, 4>>> wanted = {
        {Str(Rect(621, 235, 10, 31)), {0, 255, 0, 128}},
        {Str(Rect(621, 204, 10, 31)), {255, 0, 0, 128}},
        {Str(Rect(621, 173, 10, 31)), {255, 0, 0, 128}},
    };
    EXPECT_EQ(got, wanted);
    const std::vector<DK_POLYBLIT> markers = OfCommon(blits, osd::kImgRedSpot);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_RECT(markers[0].destination, Rect(610, 125, 32, 32));
    EXPECT_TRUE(OfCommon(blits, osd::kImgGreenSpot).empty());
}

// The other cars' markers: on the super special stage car 1's green one (not against the
// record, not in a network game); in a network game each racing remote player's red one, a
// head from beyond the chain at the finish.
TEST_F(OsdDrawTest, TheOtherCarsMarkersStandAtTheirProgress)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    gnNumCatsEyes = 100;
    gaCatsEyeHead[0] = 50;
    gaCatsEyeHead[1] = 25;
    struct Case
    {
        const char* pszName;
        BOOL boSuper;
        int nMode;
        BOOL boNetwork;
        BOOL boOtherFinished;
        std::vector<int> greenYs;
        std::vector<int> redYs; // the player's last
    };
    const Case aCases[] = {
        {"a stage", FALSE, 0, FALSE, FALSE, {}, {150}},
        {"the super special stage", TRUE, 0, FALSE, FALSE, {225}, {150}},
        {"the other car finished", TRUE, 1, FALSE, TRUE, {0}, {150}},
        {"against the record", TRUE, 2, FALSE, FALSE, {}, {150}},
        {"a network game", FALSE, 0, TRUE, FALSE, {}, {225, 0, 300, 150}},
        {"a network game on the super special stage", TRUE, 0, TRUE, FALSE, {}, {225, 0, 300, 150}},
    };
    SetRemote(0, true, 1, "AAAA");
    SetRemote(1, true, 2, "BBBB");
    SetRemote(2, false, 2, "CCCC");
    SetRemote(3, true, 2, "DDDD");
    gaNetRemoteCar[0].nHead = 25;
    gaNetRemoteCar[1].nHead = 1000; // beyond the chain
    gaNetRemoteCar[2].nHead = 60;   // not racing
    gaNetRemoteCar[3].nHead = 0;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        SuperSpecial_SetForTests(c.boSuper);
        gaRaceGameData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nMode);
        gboNetworkGame = c.boNetwork;
        ResetFinishFlags();
        if (c.boOtherFinished)
            OnPlayerFinished(1);
        Disp_TakeFrameSnapshot(0);
        Osd_DrawProgress(0);
        const std::vector<DK_POLYBLIT> blits = Take();
        std::vector<int> greens, reds;
        for (const DK_POLYBLIT& b : OfCommon(blits, osd::kImgGreenSpot))
        {
            greens.push_back(b.destination.y);
            EXPECT_EQ(b.destination.x, 610);
        }
        for (const DK_POLYBLIT& b : OfCommon(blits, osd::kImgRedSpot))
        {
            reds.push_back(b.destination.y);
            EXPECT_EQ(b.destination.x, 610);
        }
        EXPECT_EQ(greens, c.greenYs);
        EXPECT_EQ(reds, c.redYs);
    }
    gaRaceGameData[GD_GAME_TYPE] = 0;
}

// Two players share a bar across the screen between their views: each view's marker at its
// progress, the bar and its edges drawn by the first view.
TEST_F(OsdDrawTest, TwoPlayersShareABarBetweenTheirViews)
{
    gnRaceGameType = 1;
    struct Case
    {
        int nWidth, nHeight;
        BOOL boHorizontal;
        DK_RECT marker0, marker1; // progress 1/2 and 1/4
        DK_RECT bar, edge0, edge1;
    };
    const Case aCases[] = {
        // 620 x 1/2 - 6 = 304, 620 x 1/4 - 6 = 149.
        {640, 480, TRUE, Rect(304, 224, 32, 32), Rect(149, 224, 32, 32), Rect(0, 234, 640, 12),
         Rect(0, 234, 640, 4), Rect(0, 246, 640, 4)},
        // 460 x 1/2 - 6 = 224, 460 x 3/4 - 6 = 339.
        {640, 480, FALSE, Rect(306, 224, 32, 32), Rect(306, 339, 32, 32), Rect(314, 0, 14, 480),
         Rect(314, 0, 4, 480), Rect(326, 0, 4, 480)},
        // Edges 2 high at 320, scaled with the rest.
        {320, 240, TRUE, Rect(152, 112, 16, 16), Rect(74, 112, 16, 16), Rect(0, 117, 320, 6),
         Rect(0, 117, 320, 1), Rect(0, 123, 320, 1)},
    };
    int nWidth = 0;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << c.nWidth << (c.boHorizontal ? " stacked" : " side"));
        if (c.nWidth != nWidth)
        {
            Close();
            ASSERT_NO_FATAL_FAILURE(Open(c.nWidth, c.nHeight));
            nWidth = c.nWidth;
        }
        SetDisplay(2);
        gboSplitHorizontal = c.boHorizontal;
        gnNumCatsEyes = 100;
        gaCatsEyeHead[0] = 50;
        gaCatsEyeHead[1] = 25;
        Disp_TakeFrameSnapshot(0);
        Osd_DrawProgress(0);
        const std::vector<DK_POLYBLIT> first = Take();
        Osd_DrawProgress(1);
        const std::vector<DK_POLYBLIT> second = Take();
        const std::vector<DK_POLYBLIT> m0 = OfCommon(first, osd::kImgRedSpot);
        const std::vector<DK_POLYBLIT> m1 = OfCommon(second, osd::kImgRedSpot);
        ASSERT_EQ(m0.size(), 1u);
        ASSERT_EQ(m1.size(), 1u);
        EXPECT_RECT(m0[0].destination, c.marker0);
        EXPECT_RECT(m1[0].destination, c.marker1);
        std::vector<std::string> got;
        for (const DK_POLYBLIT& b : first)
            if (b.pTexture != osd::gapCommon[osd::kImgRedSpot])
                got.push_back(Str(b.destination));
        EXPECT_EQ(got, (std::vector<std::string>{Str(c.bar), Str(c.edge0), Str(c.edge1)}));
        EXPECT_EQ(second.size(), 1u) << "the second view draws its marker only";
    }
}

// The bar and its markers show only while the race is live: not in the end of the stage's
// state and not in the attract demo.
TEST_F(OsdDrawTest, TheProgressShowsOnlyWhileTheRaceRuns)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    gnNumCatsEyes = 100;
    struct Case
    {
        const char* pszName;
        int nState;
        bool boDemo;
        bool boShown;
    };
    const Case aCases[] = {{"the race", GAME_STATE_RACE, false, true},
                           {"the pause", GAME_STATE_PAUSE, false, true},
                           {"the end of the stage", GAME_STATE_END_STAGE, false, false},
                           {"the attract demo", GAME_STATE_RACE, true, false}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        GameHandler_SetStateForTests(c.nState);
        gaRaceGameData[GD_SESSION_FLAGS] = c.boDemo ? 1 : 0;
        Disp_TakeFrameSnapshot(0);
        Osd_DrawProgress(0);
        EXPECT_EQ(OfCommon(Take(), osd::kImgRedSpot).size(), c.boShown ? 1u : 0u);
    }
    gaRaceGameData[GD_SESSION_FLAGS] = 0;
}

// On the super special stage the second view of one player stops after its cluster: no icons,
// no standings, no bar; with two players on the screen it draws them.
TEST_F(OsdDrawTest, TheSuperSpecialStagesSecondViewStopsAfterItsCluster)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    gnNumCatsEyes = 100;
    SuperSpecial_SetForTests(TRUE);
    Osd_SetCoDriverIcons(1, 3, OSD_NO_ICON, 1);
    for (int nGameType : {0, 1})
    {
        SCOPED_TRACE(nGameType);
        gnRaceGameType = nGameType;
        // Past the icon's wait of a two-player screen.
        std::vector<DK_POLYBLIT> blits;
        for (int nFrame = 0; nFrame < 12; ++nFrame)
        {
            Disp_TakeFrameSnapshot(0);
            Osd_DrawPlayerView(1);
            blits = Take();
        }
        EXPECT_FALSE(Of(blits, osd::gpModernTexture).empty()) << "the cluster";
        EXPECT_EQ(OfCommon(blits, osd::kImgRedSpot).empty(), nGameType == 0);
        EXPECT_EQ(Of(blits, osd::gpArrowTexture).empty(), nGameType == 0);
    }
}

// The wrong-way text shows for 15 frames from the sixth backward cat's eye passed in a row.
TEST_F(OsdDrawTest, TheWrongWayTextShowsFifteenFrames)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    std::vector<datakit::CatsEye> eyes;
    for (int i = 0; i < 12; ++i)
    {
        datakit::CatsEye e;
        e.x = 2.0;
        e.z = 10.0 * (i + 1);
        e.order = static_cast<uint16_t>(i);
        eyes.push_back(e);
    }
    const Bytes chain = datakit::FormatCatsEyes(eyes);
    for (int nBackward : {5, 6})
    {
        SCOPED_TRACE(nBackward);
        gpSplitTable = nullptr;
        gnSplitTableRows = 0;
        CaptureOutput(
            [&]
            { ASSERT_TRUE(CatsEye_SetChain(chain.data(), static_cast<uint32_t>(chain.size()))); });
        Osd_ResetState();
        gaCarBody[0].Position = {Fixed(2.0), 0, Fixed(10.0 * 10 + 1.0)};
        for (int n = 0; n < 10; ++n)
            CatsEye_UpdateCar(0);
        ASSERT_EQ(gaCatsEyeHead[0], 10);
        for (int nPass = 1; nPass <= nBackward; ++nPass)
        {
            gaCarBody[0].Position = {Fixed(2.0), 0, Fixed(10.0 * (11 - nPass) - 1.0)};
            CatsEye_UpdateCar(0);
        }
        int nShown = 0;
        for (int nFrame = 0; nFrame < 30; ++nFrame)
        {
            Disp_TakeFrameSnapshot(0);
            Osd_DrawProgress(0);
            for (const Printed& p : TextsIn(Take(), gpTitleFont))
                if (p.text == "T43")
                {
                    ++nShown;
                    // Centred at (0.5, 0.3).
                    EXPECT_NEAR((p.x + p.right) / 2.0, 320.0, 1.0);
                    EXPECT_EQ(p.y, 144);
                    EXPECT_EQ(p.colour, kWhite);
                }
        }
        EXPECT_EQ(nShown, nBackward == 6 ? 15 : 0);
    }
}

// The wrong-way and finish texts stand at the view's text point.
TEST_F(OsdDrawTest, TheRaceTextsStandAtTheViewsPoint)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(1);
    struct Case
    {
        int nGameType;
        BOOL boHorizontal;
        int nView;
        int x, y; // the centre of the line, its top
    };
    const Case aCases[] = {
        {0, TRUE, 0, 320, 144},  // (0.5, 0.3)
        {1, TRUE, 0, 320, 71},   // (0.5, 0.15)
        {1, TRUE, 1, 320, 311},  // (0.5, 0.65)
        {1, FALSE, 0, 160, 144}, // (0.25, 0.3)
        {3, FALSE, 1, 480, 144}, // (0.75, 0.3)
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.nGameType << " " << c.boHorizontal << " view " << c.nView);
        gnRaceGameType = c.nGameType;
        gboSplitHorizontal = c.boHorizontal;
        Disp_TakeFrameSnapshot(0);
        Osd_DrawFinish(c.nView);
        const std::vector<Printed> lines = TextsIn(Take(), gpTitleFont);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "T44");
        EXPECT_NEAR((lines[0].x + lines[0].right) / 2.0, c.x, 1.0);
        EXPECT_EQ(lines[0].y, c.y);
    }
}

// The meter: 10 high at (width / 2 - 50, height - 26), meter x 100 wide, green when full and
// red otherwise; in split screen moved into the view.
TEST_F(OsdDrawTest, TheMeterBarStandsUnderTheView)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetMeterOption(true);
    struct Case
    {
        int nGameType;
        BOOL boHorizontal;
        int nView;
        uint8_t uTicks; // at 25 ticks a second
        DK_RECT at;
        bool boGreen;
    };
    const Case aCases[] = {
        {0, TRUE, 0, 0, Rect(270, 454, 100, 10), true},
        {0, TRUE, 0, 99, Rect(270, 454, 90, 10), false},
        {0, TRUE, 0, 45, Rect(270, 454, 50, 10), false},
        {1, TRUE, 0, 100, Rect(270, 214, 100, 10), true},
        {1, TRUE, 1, 100, Rect(270, 454, 100, 10), true},
        {1, FALSE, 0, 100, Rect(110, 454, 100, 10), true},
        {1, FALSE, 1, 100, Rect(430, 454, 100, 10), true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << c.nGameType << " " << c.boHorizontal << " view "
                                          << c.nView << " ticks " << +c.uTicks);
        gnRaceGameType = c.nGameType;
        gboSplitHorizontal = c.boHorizontal;
        gaCarBody[c.nView].JumpTicks = c.uTicks;
        Osd_UpdateMeter(c.nView);
        Disp_TakeFrameSnapshot(0);
        const DK_RECT whole = Rect(0, 0, 640, 480);
        const uint8_t black[4] = {0, 0, 0, 255};
        DkFillRect(&d2d->BackSurface, &whole, black);
        Osd_DrawMeter(c.nView);
        Flush();
        const std::vector<uint8_t> rgb = stage::BackRgb();
        int x0 = 640, y0 = 480, x1 = -1, y1 = -1, nRed = 0, nGreen = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
            {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * 640 + x) * 3];
                if (p[0] + p[1] + p[2] == 0)
                    continue;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
                nRed += p[0] > p[1] ? 1 : 0;
                nGreen += p[1] > p[0] ? 1 : 0;
            }
        EXPECT_RECT(Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1), c.at);
        EXPECT_EQ(nGreen > 0, c.boGreen);
        EXPECT_EQ(nRed > 0, !c.boGreen);
    }
}

// ---- The view ----

// Before the start, while the view's player waits in the TV shot: text 299 and the rally message
// under it, yellow. Not once the wait is over, nor while the car's own event timer runs (a timed
// event's, which the stage's start does not start).
TEST_F(OsdDrawTest, TheIntroShowsWhileTheStartWaits)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(1);
    struct Case
    {
        const char* pszName;
        bool boWaiting;
        int16_t nCountdown;
        bool boShown;
    };
    const Case aCases[] = {
        {"the TV shot's wait", true, 0, true},
        {"the race", false, 0, false},
        {"the race after a timed event", false, -200, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        StartSeq_SetWaitingForTests(0, c.boWaiting ? TRUE : FALSE);
        gaCarBody[0].StartCountdown = c.nCountdown;
        const std::vector<Printed> lines = TextsIn(Frame(), gpTitleFont);
        if (!c.boShown)
        {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, "T299");
        EXPECT_NEAR((lines[0].x + lines[0].right) / 2.0, 320.0, 1.0);
        EXPECT_EQ(lines[0].y, 240);
        EXPECT_EQ(lines[0].colour, (std::array<uint8_t, 4>{255, 255, 0, 255}));
        for (size_t i = 1; i < lines.size(); ++i)
        {
            EXPECT_EQ(lines[i].y, 288); // 0.6 of 480
            EXPECT_EQ(lines[i].colour, lines[0].colour);
        }
    }
}

// Nothing of the display on the podium stage.
TEST_F(OsdDrawTest, ThePodiumStageShowsNoDisplay)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    gnNumCatsEyes = 100;
    StartSeq_SetWaitingForTests(0, TRUE);
    EXPECT_FALSE(Frame().empty());
    boThisIsPodiumStage = TRUE;
    EXPECT_TRUE(Frame().empty());
}

// The rally message of the country, and for two countries of the stage, readable.
TEST_F(OsdDrawTest, TheRallyMessageFollowsTheCountryAndStage)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(0);
    StartSeq_SetWaitingForTests(0, TRUE);
    struct Case
    {
        int nCountry, nStage;
        char cMessage;
    };
    const Case aCases[] = {
        {0, 3, 'A'}, {0, 1, 'B'}, {0, 2, 'B'}, {0, 5, 'B'},   {1, 1, 'C'}, {1, 3, 'C'},
        {2, 2, 'D'}, {3, 1, 'E'}, {3, 2, 'F'}, {3, 3, 'G'},   {3, 0, 'G'}, {4, 1, 'H'},
        {5, 4, 'I'}, {6, 1, 'J'}, {7, 3, 'J'}, {15, 15, 'J'},
    };
    std::map<char, std::string> messages;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(::testing::Message() << "country " << c.nCountry << " stage " << c.nStage);
        gaRaceGameData[GD_STAGE_SELECTION] = static_cast<uint8_t>(c.nCountry | c.nStage << 4);
        std::string message;
        for (const Printed& p : TextsIn(Frame(), gpTitleFont))
            if (p.y == 288)
                message += (message.empty() ? "" : " ") + p.text;
        ASSERT_FALSE(message.empty());
        for (char ch : message)
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '!' ||
                        ch == '\'' || ch == ',' || ch == '.')
                << message;
        const auto [at, boNew] = messages.emplace(c.cMessage, message);
        EXPECT_EQ(at->second, message) << "message " << c.cMessage;
    }
    std::set<std::string> distinct;
    for (const auto& [cMessage, text] : messages)
        distinct.insert(text);
    EXPECT_EQ(distinct.size(), messages.size()) << "each message its own";
    gaRaceGameData[GD_STAGE_SELECTION] = 0;
}

// The standings show the four places around the player: the place numbers at 0.028 of the width
// and 0.035, 0.075, 0.115 and 0.155 of the height, then each row's make badge and driver's
// surname (the last word of the name, a rival's or the player's, the player's as the frame took
// it), the player's row in the green of the improvement from no place.
TEST_F(OsdDrawTest, TheStandingsShowTheDriversAroundThePlayer)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    SetLanguage(0, 1);
    SetPlayerName(0, "Ada Quist");
    gnNumCatsEyes = 100;
    MakeSplitTable(3, 0, 7, 11);
    CatsEye_SetSplitIndexForTests(0, 2);
    for (int n = 0; n < 20; ++n)
        Frame(); // the flash of the first place runs out
    const std::vector<DK_POLYBLIT> blits = Frame();
    std::vector<std::string> places;
    std::vector<int> ys;
    for (const Printed& p : TextsIn(blits, osd::gpPlaceFont))
    {
        places.push_back(p.text);
        ys.push_back(p.y);
        EXPECT_EQ(p.x, 17); // 0.028 of 640
    }
    EXPECT_EQ(places, (std::vector<std::string>{"7", "8", "9", "10"}));
    EXPECT_EQ(ys, (std::vector<int>{16, 35, 55, 74}));
    // Rows 0, 2 and 3 are rivals 9, 7 and 6 (15 - the index); the player (make 11) is row 1.
    const int anRivals[4] = {9, -1, 7, 6};
    const auto rows = ShownRows(blits);
    for (int j = 0; j < 4; ++j)
    {
        SCOPED_TRACE(j);
        const bool boPlayer = anRivals[j] < 0;
        ASSERT_EQ(rows[j].names.size(), 1u);
        EXPECT_EQ(rows[j].names[0].text,
                  boPlayer ? "Quist" : Surname(gaRivalDrivers[anRivals[j]].pszName));
        ASSERT_EQ(rows[j].badges.size(), 1u);
        const int nType = boPlayer ? 11 : gaRivalDrivers[anRivals[j]].carType;
        bool boMake = false;
        for (const DK_POLYBLIT& b : OfCommon(blits, osd::LogoImage(nType)))
            boMake = boMake || Same(b.destination, rows[j].badges[0]);
        EXPECT_TRUE(boMake) << "make " << nType;
    }
    const std::vector<DK_POLYBLIT> green = OfCommon(blits, osd::kImgGreen);
    ASSERT_EQ(green.size(), 1u);
    EXPECT_RECT(green[0].destination, Rect(16, 34, 125, 19));
    EXPECT_EQ(Colour(green[0].colour), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    // A name changed after the frame's snapshot shows from the next frame on.
    Disp_TakeFrameSnapshot(0);
    SetPlayerName(0, "Cy Renamed");
    Osd_DrawPlayerView(0);
    const auto taken = ShownRows(Take());
    ASSERT_EQ(taken[1].names.size(), 1u);
    EXPECT_EQ(taken[1].names[0].text, "Quist");
    const auto next = ShownRows(Frame());
    ASSERT_EQ(next[1].names.size(), 1u);
    EXPECT_EQ(next[1].names[0].text, "Renamed");
}

// At each screen size, in the data kit's fonts of that size, every standings row reads: its
// place number from the row's left end to the badge, the make's badge inside the row after it,
// and the driver's name after the badge to the row's end, each inside the row's height. A name
// is the surname (the last word) of the rival or the player, whole at every size, the field's
// longest (nine letters) at 320x240 too.
TEST_F(OsdDrawTest, TheStandingsRowsReadAtEachSize)
{
    for (const ScreenSize& size : kScreenSizes)
    {
        SCOPED_TRACE(size.nWidth);
        ASSERT_NO_FATAL_FAILURE(Open(size.nWidth, size.nHeight));
        // The installation's fonts: 800x600 has no place-number font of its own.
        std::map<std::string, datakit::FontStyle> styles;
        for (const auto& [name, style] : datakit::SizedFontStyles(size.pszFonts))
            styles[name] = style;
        for (const auto& [name, style] :
             datakit::SizedFontStyles(size.nWidth == 800 ? "640x480" : size.pszFonts))
            if (name == "placenum.fon")
                styles[name] = style;
        gpResultFont = MakeFont(styles.at("result.fon"));
        osd::gpPlaceFont = MakeFont(styles.at("placenum.fon"));
        SetDisplay(2);
        SetLanguage(0, 1);
        SetPlayerName(0, "Ada Quist");
        gnNumCatsEyes = 100;
        std::set<int> rivalsSeen;
        // Windows that show every rival beside the player somewhere.
        for (int nPlace : {1, 2, 5, 6, 9, 10, 13, 14})
        {
            SCOPED_TRACE(nPlace);
            MakeSplitTable(3, 0, nPlace, 12);
            CatsEye_SetSplitIndexForTests(0, 2);
            for (int n = 0; n < 20; ++n)
                Frame(); // the flash of the place runs out
            const auto rows = ShownRows(Frame());
            for (int j = 0; j < OSD_STANDING_ROWS; ++j)
            {
                SCOPED_TRACE(j);
                const DK_RECT row = StandingsRow(j);
                ASSERT_EQ(rows[j].places.size(), 1u);
                ASSERT_EQ(rows[j].badges.size(), 1u);
                ASSERT_EQ(rows[j].names.size(), 1u);
                const Printed& place = rows[j].places[0];
                const DK_RECT& badge = rows[j].badges[0];
                const Printed& name = rows[j].names[0];
                EXPECT_TRUE(Inside(place.x, place.y, place.right, place.bottom, row))
                    << place.text << " at " << place.x << "," << place.y << " in " << Str(row);
                EXPECT_LE(place.right, badge.x);
                EXPECT_TRUE(Inside(badge, row)) << Str(badge) << " in " << Str(row);
                EXPECT_TRUE(Inside(name.x, name.y, name.right, name.bottom, row))
                    << name.text << " at " << name.x << "," << name.y << " to " << name.right
                    << " in " << Str(row);
                EXPECT_GE(name.x, badge.x + badge.w);
                // Whose row it is, from its place.
                const int nAt = std::stoi(place.text) - 1;
                const std::string want =
                    nAt == nPlace ? "Quist"
                                  : Surname(gaRivalDrivers[RIVAL_ENTRIES - 1 - nAt].pszName);
                if (nAt != nPlace)
                    rivalsSeen.insert(RIVAL_ENTRIES - 1 - nAt);
                EXPECT_EQ(name.text, want);
            }
        }
        EXPECT_EQ(rivalsSeen.size(), static_cast<size_t>(RIVAL_ENTRIES));
        Close();
    }
}

// The player's surname (here a name of one word), too long for its row, is cut after its last
// whole letter before the row's end: at the smallest screen in the data kit's font, and at
// 640x480 in a font twice the glyphs' size.
TEST_F(OsdDrawTest, ALongPlayersNameIsCutAtTheRowsEnd)
{
    const std::string longName = "MWMWMWMWMWM";
    struct Case
    {
        int nWidth, nHeight;
        datakit::FontStyle style;
    };
    datakit::FontStyle large{};
    large.scale = 2;
    for (const Case& c :
         {Case{320, 240, SizedFont("320x240", "result.fon")}, Case{640, 480, large}})
    {
        SCOPED_TRACE(c.nWidth);
        ASSERT_NO_FATAL_FAILURE(Open(c.nWidth, c.nHeight));
        gpResultFont = MakeFont(c.style);
        SetDisplay(2);
        SetLanguage(0, 1);
        SetPlayerName(0, longName.c_str());
        gnNumCatsEyes = 100;
        MakeSplitTable(3, 0, 7, 12);
        CatsEye_SetSplitIndexForTests(0, 2);
        for (int n = 0; n < 20; ++n)
            Frame();
        const auto rows = ShownRows(Frame());
        const DK_RECT row = StandingsRow(1);
        ASSERT_EQ(rows[1].names.size(), 1u);
        const Printed& name = rows[1].names[0];
        ASSERT_FALSE(name.text.empty());
        EXPECT_LT(name.text.size(), longName.size());
        EXPECT_EQ(longName.compare(0, name.text.size(), name.text), 0) << name.text;
        EXPECT_LE(name.right, row.x + row.w);
        EXPECT_GT(
            name.x + DkStringLength(longName.substr(0, name.text.size() + 1).c_str(), gpResultFont),
            row.x + row.w);
        Close();
    }
}

// Place numbers in a font too wide for the rows leave every make badge inside its row, at rest
// and in the flash of a change of place, and no name spills past the row's end.
TEST_F(OsdDrawTest, AWidePlaceFontKeepsTheBadgesInsideTheirRows)
{
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    datakit::FontStyle wide{};
    wide.scale = 8;
    osd::gpPlaceFont = MakeFont(wide);
    ASSERT_GT(DkStringLength("16", osd::gpPlaceFont), StandingsRow(0).w);
    SetDisplay(2);
    SetLanguage(0, 1);
    SetPlayerName(0, "Ada Quist");
    gnNumCatsEyes = 100;
    MakeSplitTable(3, 0, 7, 12);
    CatsEye_SetSplitIndexForTests(0, 2);
    for (int n = 0; n < 20; ++n)
        Frame();
    const auto atRest = ShownRows(Frame());
    MakeSplitTable(3, 0, 6, 12);
    const auto flashing = ShownRows(Frame());
    for (const auto* pRows : {&atRest, &flashing})
        for (int j = 0; j < OSD_STANDING_ROWS; ++j)
        {
            SCOPED_TRACE(std::string(pRows == &atRest ? "at rest" : "flashing") + " row " +
                         std::to_string(j));
            const DK_RECT row = StandingsRow(j);
            const auto& shown = (*pRows)[j];
            if (pRows == &atRest || j != 1)
            {
                ASSERT_EQ(shown.badges.size(), 1u);
                EXPECT_TRUE(Inside(shown.badges[0], row)) << Str(shown.badges[0]);
            }
            for (const Printed& name : shown.names)
                EXPECT_LE(name.right, row.x + row.w) << name.text;
        }
    // The player's badge, flashing in row 1, stays inside the four rows.
    std::vector<DK_RECT> all;
    for (const auto& shown : flashing)
        all.insert(all.end(), shown.badges.begin(), shown.badges.end());
    ASSERT_EQ(all.size(), 4u);
    for (const DK_RECT& badge : all)
        EXPECT_TRUE(Inside(badge, StandingsRows())) << Str(badge);
}

// The surname the standings print: the name's last word, cut after the last letter whose ink
// fits (the blank gap after it may pass the room's end).
TEST_F(OsdDrawTest, AStandingsNameIsTheSurnameCutToItsRoom)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    ASSERT_GT(gpResultFont->nHSpacing, 0);
    const int nLetter = DkStringLength("W", gpResultFont);
    const int nName = DkStringLength("Brennock", gpResultFont) - gpResultFont->nHSpacing;
    struct Case
    {
        const char* pszName;
        int nRoom;
        std::string want;
    };
    for (const Case& c :
         {Case{"Mattis Brennock", nName, "Brennock"}, Case{"Mattis Brennock", nName - 1, "Brennoc"},
          Case{"Solo", 4 * nLetter, "Solo"}, Case{"Anyone", 0, ""}, Case{"", 100, ""}})
        EXPECT_EQ(osd::StandingsName(c.pszName, gpResultFont, c.nRoom), c.want) << c.pszName;
    EXPECT_EQ(osd::StandingsName(nullptr, gpResultFont, 100), "");
}

// The player's own row reads as the player's name: the surname as a rival's, but the whole name
// when the last word is a number (the default "PLAYER 1"), cut after the last letter that fits
// with no space left at its end.
TEST_F(OsdDrawTest, ThePlayersRowNameIsThePlayersName)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    const auto width = [](const char* psz)
    { return DkStringLength(psz, gpResultFont) - std::max(0, gpResultFont->nHSpacing); };
    struct Case
    {
        const char* pszName;
        int nRoom;
        std::string want;
    };
    for (const Case& c :
         {Case{"PLAYER 1", width("PLAYER 1"), "PLAYER 1"},
          Case{"PLAYER 1", width("PLAYER 1") - 1, "PLAYER"},
          Case{"PLAYER 12", width("PLAYER 1"), "PLAYER 1"}, Case{"Ada Quist", 1000, "Quist"},
          Case{"KEA", 1000, "KEA"}, Case{"7 8", 1000, "7 8"}, Case{"Jo 2nd", 1000, "2nd"},
          Case{"PLAYER 1", 0, ""}, Case{"", 100, ""}})
        EXPECT_EQ(osd::PlayersStandingsName(c.pszName, gpResultFont, c.nRoom), c.want)
            << c.pszName << " in " << c.nRoom;
    EXPECT_EQ(osd::PlayersStandingsName(nullptr, gpResultFont, 100), "");
    Close();

    // At the smallest screen, in its font, the default name reads whole; the rivals keep their
    // surnames.
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    gpResultFont = MakeFont(SizedFont("320x240", "result.fon"));
    osd::gpPlaceFont = MakeFont(SizedFont("320x240", "placenum.fon"));
    SetDisplay(2);
    SetLanguage(0, 1);
    SetPlayerName(0, "PLAYER 1");
    gnNumCatsEyes = 100;
    MakeSplitTable(3, 0, 0, 12);
    CatsEye_SetSplitIndexForTests(0, 2);
    for (int n = 0; n < 20; ++n)
        Frame();
    const auto rows = ShownRows(Frame());
    for (int j = 0; j < OSD_STANDING_ROWS; ++j)
    {
        SCOPED_TRACE(j);
        // A space prints nothing: the row's words, joined.
        std::string text;
        for (const Printed& p : rows[j].names)
            text += (text.empty() ? "" : " ") + p.text;
        EXPECT_EQ(text,
                  j == 0 ? "PLAYER 1" : Surname(gaRivalDrivers[RIVAL_ENTRIES - 1 - j].pszName));
    }
}

// The logos of the makes by car type, any other type the first make's.
TEST_F(OsdTest, EachCarTypeHasItsMakesLogo)
{
    const char* apszMakes[] = {"oriban",   "pela",   "brank",  "arlo",   "kv220", "mk2",
                               "korvnsak", "pika",   "mirela", "sanryu", "hald",  "lumier",
                               "mr4",      "alcyna", "oriban", "oriban"};
    for (int nType = 0; nType < 16; ++nType)
    {
        const int nImage = osd::LogoImage(nType);
        ASSERT_GE(nImage, 0);
        ASSERT_LT(nImage, 32);
        EXPECT_STREQ(kCommonNames[nImage], apszMakes[nType]) << nType;
    }
    EXPECT_STREQ(kCommonNames[osd::LogoImage(200)], "oriban");
    EXPECT_STREQ(kCommonNames[osd::LogoImage(-1)], "oriban");
}

// Four empty rows before the first split: grey backgrounds, no places, no logos.
TEST_F(OsdDrawTest, BeforeTheFirstSplitTheRowsAreEmpty)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    SetLanguage(0, 1);
    gnNumCatsEyes = 100;
    MakeSplitTable(3, 0, 7, 11);
    for (int nSplit : {-1, 0})
    {
        SCOPED_TRACE(nSplit);
        CatsEye_SetSplitIndexForTests(0, nSplit);
        const std::vector<DK_POLYBLIT> blits = Frame();
        std::vector<std::string> rows;
        for (int nImage : {osd::kImgGrey, osd::kImgGrey2, osd::kImgGreen, osd::kImgRed})
            for (const DK_POLYBLIT& b : OfCommon(blits, nImage))
                rows.push_back(Str(b.destination));
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> wanted;
        for (int r = 0; r < 4; ++r)
            wanted.push_back(Str(Rect(16, 15 + 19 * r, 125, 19)));
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(rows, wanted);
        EXPECT_TRUE(TextsIn(blits, osd::gpPlaceFont).empty());
        EXPECT_TRUE(TextsIn(blits, gpResultFont).empty());
        for (int nType = 0; nType < 14; ++nType)
            EXPECT_TRUE(OfCommon(blits, osd::LogoImage(nType)).empty()) << nType;
    }
}

// A change of place flashes the player's badge for 15 frames, enlarged about its centre (three
// times its size at first, a fifteenth less each frame) and centred there wherever the four rows
// have room for it, but held inside them in the top row and the bottom one, and colours the row:
// green for a better place, red for a worse one.
TEST_F(OsdDrawTest, AChangeOfPlaceFlashesThePlayersBadgeInsideTheStandings)
{
    struct Case
    {
        int nWidth, nHeight;
        int nPlace;
        int nImage;
        std::array<uint8_t, 4> colour;
        int nRow;
    };
    const Case aCases[] = {{640, 480, 5, osd::kImgGreen, {0, 255, 0, 255}, 1},
                           {640, 480, 9, osd::kImgRed, {255, 0, 0, 255}, 1},
                           {640, 480, 15, osd::kImgRed, {255, 0, 0, 255}, 3},
                           {640, 480, 0, osd::kImgGreen, {0, 255, 0, 255}, 0},
                           {320, 240, 0, osd::kImgGreen, {0, 255, 0, 255}, 0},
                           {800, 600, 15, osd::kImgRed, {255, 0, 0, 255}, 3}};
    // Make 12 is no rival's: its one badge is the player's.
    const int nLogo = osd::LogoImage(12);
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(std::to_string(c.nWidth) + " place " + std::to_string(c.nPlace));
        ASSERT_NO_FATAL_FAILURE(Open(c.nWidth, c.nHeight));
        SetDisplay(2);
        SetLanguage(0, 1);
        gnNumCatsEyes = 100;
        CatsEye_SetSplitIndexForTests(0, 1);
        MakeSplitTable(3, 0, 7, 12);
        for (int n = 0; n < 20; ++n)
            Frame();
        const std::vector<DK_POLYBLIT> still = OfCommon(Frame(), nLogo);
        ASSERT_EQ(still.size(), 1u);
        const DK_RECT rowBadge = still[0].destination;
        MakeSplitTable(3, 0, c.nPlace, 12);
        const DK_RECT rows = StandingsRows();
        int nLastWidth = 3 * rowBadge.w + 1;
        std::vector<DK_RECT> seen;
        for (int nFrame = 0; nFrame <= 16; ++nFrame)
        {
            SCOPED_TRACE(nFrame);
            const std::vector<DK_POLYBLIT> blits = Frame();
            const std::vector<DK_POLYBLIT> badges = OfCommon(blits, nLogo);
            ASSERT_EQ(badges.size(), 1u);
            const DK_RECT& badge = badges[0].destination;
            seen.push_back(badge);
            EXPECT_TRUE(Inside(badge, rows)) << Str(badge) << " in " << Str(rows);
            if (nFrame == 0)
            {
                EXPECT_EQ(badge.w, 3 * rowBadge.w);
            }
            EXPECT_LE(badge.w, nLastWidth);
            nLastWidth = badge.w;
            if (nFrame >= 15)
                EXPECT_TRUE(Inside(badge, StandingsRow(c.nRow))) << Str(badge);
            else
                EXPECT_GT(badge.w, rowBadge.w);
            const std::vector<DK_POLYBLIT> row = OfCommon(blits, c.nImage);
            ASSERT_EQ(row.size(), 1u);
            EXPECT_RECT(row[0].destination, StandingsRow(c.nRow));
            EXPECT_EQ(Colour(row[0].colour), c.colour);
        }
        // The badge at rest in its new row, and each frame's enlargement about its centre.
        const DK_RECT rest = seen.back();
        for (int nFrame = 0; nFrame < 15; ++nFrame)
        {
            SCOPED_TRACE(nFrame);
            const int nFlash = 15 - nFrame;
            const int nW = rest.w + rest.w * 2 * nFlash / 15;
            const int nH = rest.h + rest.h * 2 * nFlash / 15;
            const DK_RECT centred =
                Rect(rest.x + rest.w / 2 - nW / 2, rest.y + rest.h / 2 - nH / 2, nW, nH);
            if (Inside(centred, rows))
                EXPECT_RECT(seen[nFrame], centred);
            else
            {
                EXPECT_EQ(seen[nFrame].w, nW);
                EXPECT_EQ(seen[nFrame].h, nH);
            }
        }
        Close();
    }
}

// The standings frame and rows are drawn with one player at display level 2; the panel's top
// and bottom bars not in the school, against the record or in a network game.
TEST_F(OsdDrawTest, TheStandingsFrameAndRowsByGame)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetLanguage(0, 1);
    gnNumCatsEyes = 100;
    MakeSplitTable(3, 0, 7, 11);
    CatsEye_SetSplitIndexForTests(0, 2);
    struct Case
    {
        const char* pszName;
        int nLevel, nGameType, nMode;
        BOOL boSchool, boNetwork;
        bool boPanel; // the top and bottom bars, their ends and the corner
        bool boEdge;  // the left edge, the curve, the bottom line and its end
        bool boRows;
    };
    const Case aCases[] = {
        {"a race", 2, 0, 0, FALSE, FALSE, true, true, true},
        {"level 1", 1, 0, 0, FALSE, FALSE, false, false, false},
        {"level 3", 3, 0, 0, FALSE, FALSE, false, false, false},
        {"against the record", 2, 0, 2, FALSE, FALSE, false, true, false},
        {"the school", 2, 0, 0, TRUE, FALSE, false, true, false},
        {"two players", 2, 1, 0, FALSE, FALSE, false, false, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        SetDisplay(c.nLevel);
        gnRaceGameType = c.nGameType;
        gaRaceGameData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nMode);
        gboRaceSchool = c.boSchool;
        gboNetworkGame = c.boNetwork;
        const std::vector<DK_POLYBLIT> blits = Frame();
        EXPECT_EQ(!OfCommon(blits, osd::kImgCorner).empty(), c.boPanel);
        EXPECT_EQ(!OfCommon(blits, osd::kImgCurve).empty(), c.boEdge);
        EXPECT_EQ(!TextsIn(blits, osd::gpPlaceFont).empty(), c.boRows);
    }
    gboRaceSchool = FALSE;
    gaRaceGameData[GD_GAME_TYPE] = 0;
}

// The network standings: one row per place with the players' initials, the local player's row
// in green, the panel's bottom under the last.
TEST_F(OsdDrawTest, TheNetworkStandingsListThePlayersInOrder)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    gnNumCatsEyes = 100;
    gboNetworkGame = TRUE;
    std::memcpy(&gaRaceGameData[GD_LOCAL_PLAYERS + 12], "ANNE", 4);
    SetCarType(0, 1);
    SetRemote(0, true, 4, "BERT");
    SetRemote(1, true, 13, "CARL");
    gnNetRaceState = 2;
    gaCatsEyeHead[0] = 30;
    gaNetRemoteCar[0].nHead = 20;
    gaNetRemoteCar[1].nHead = 40;
    const std::vector<DK_POLYBLIT> blits = Frame();
    std::vector<std::string> initials;
    for (const Printed& p : TextsIn(blits, gpResultFont))
    {
        initials.push_back(p.text);
        EXPECT_EQ(p.x, 17);
    }
    EXPECT_EQ(initials, (std::vector<std::string>{"CARL", "ANNE", "BERT"}));
    const std::vector<DK_POLYBLIT> green = OfCommon(blits, osd::kImgGreen);
    ASSERT_EQ(green.size(), 1u);
    EXPECT_RECT(green[0].destination, Rect(16, 34, 125, 19));
    // 19 x 2 + 34 = 72.
    bool boBottom = false;
    for (const DK_POLYBLIT& b : OfCommon(blits, osd::kImgHBar))
        boBottom = boBottom || Same(b.destination, Rect(15, 72, 123, 4));
    EXPECT_TRUE(boBottom);
    const int anTypes[3] = {13, 1, 4};
    for (int r = 0; r < 3; ++r)
    {
        bool boFound = false;
        for (const DK_POLYBLIT& b : OfCommon(blits, osd::LogoImage(anTypes[r])))
            boFound = boFound || Same(b.destination, Rect(60, 17 + 19 * r, 64, 16));
        EXPECT_TRUE(boFound) << r;
    }
    EXPECT_EQ(Osd_GetNetworkPlace(0), 3);
    EXPECT_EQ(Osd_GetNetworkPlace(1), 1);
    // A tick that counts a third player while the frame draws (the timer thread's, after the
    // snapshot) moves neither the rows nor the panel's bottom: the frame draws what it copied.
    Disp_TakeFrameSnapshot(0);
    gnNetRaceState = 3;
    SetRemote(2, true, 5, "DORA");
    Osd_DrawPlayerView(0);
    const std::vector<DK_POLYBLIT> later = Take();
    EXPECT_EQ(TextsIn(later, gpResultFont).size(), 3u);
    std::vector<int> bottoms;
    for (const DK_POLYBLIT& b : OfCommon(later, osd::kImgHBar))
        if (b.destination.x == 15 && b.destination.y > 17)
            bottoms.push_back(b.destination.y);
    EXPECT_EQ(bottoms, std::vector<int>{72});
    // The network block's flag byte keeps the panel away.
    gaRaceGameData[GD_NETWORK_SETTINGS] = 1;
    EXPECT_TRUE(TextsIn(Frame(), gpResultFont).empty());
    gaRaceGameData[GD_NETWORK_SETTINGS] = 0;
}

// A network player who never typed a name in the name entry has no initials: the row shows the
// name's own, its first three characters for a name of one word, else each word's first
// character; typed initials stay. At each screen size in its font they end before the badge.
TEST_F(OsdDrawTest, TheNetworkStandingsNameThePlayersWithoutInitials)
{
    for (const ScreenSize& size : kScreenSizes)
    {
        SCOPED_TRACE(size.nWidth);
        ASSERT_NO_FATAL_FAILURE(Open(size.nWidth, size.nHeight));
        gpResultFont = MakeFont(SizedFont(size.pszFonts, "result.fon"));
        SetDisplay(2);
        gnNumCatsEyes = 100;
        gboNetworkGame = TRUE;
        SetPlayerName(0, "PLAYER 1");
        std::memset(&gaRaceGameData[GD_LOCAL_PLAYERS + 12], 0, 4);
        SetCarType(0, 1);
        SetRemote(0, true, 4, "\0\0\0\0");
        std::memcpy(&gaRaceGameData[GD_REMOTE_PLAYERS], "KEA\0", 4);
        SetRemote(1, true, 13, "\0\0\0\0");
        std::memcpy(&gaRaceGameData[GD_REMOTE_PLAYERS + kPlayerSize], "PLAYER 2\0", 9);
        SetRemote(2, true, 5, "BOB\0");
        std::memcpy(&gaRaceGameData[GD_REMOTE_PLAYERS + 2 * kPlayerSize], "Robert Ash\0", 11);
        gnNetRaceState = 3;
        gaCatsEyeHead[0] = 40;
        gaNetRemoteCar[0].nHead = 30;
        gaNetRemoteCar[1].nHead = 20;
        gaNetRemoteCar[2].nHead = 10;
        const std::vector<DK_POLYBLIT> blits = Frame();
        std::vector<std::string> initials;
        const int anTypes[4] = {1, 4, 13, 5};
        for (const Printed& p : TextsIn(blits, gpResultFont))
        {
            initials.push_back(p.text);
            const int r = static_cast<int>(initials.size()) - 1;
            if (r >= 4)
                continue;
            const std::vector<DK_POLYBLIT> logos = OfCommon(blits, osd::LogoImage(anTypes[r]));
            ASSERT_EQ(logos.size(), 1u) << r;
            EXPECT_LE(p.right, logos[0].destination.x) << p.text;
        }
        EXPECT_EQ(initials, (std::vector<std::string>{"P1", "KEA", "P2", "BOB"}));
        Close();
    }
}

// Two players on one screen: no standings panel; each view prints its place (text 195 +
// place) where its split puts it, in green for a better place.
TEST_F(OsdDrawTest, TwoPlayersSeeTheirPlaceInsteadOfThePanel)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    SetDisplay(2);
    SetLanguage(0, 1);
    gnRaceGameType = 1;
    gnNumCatsEyes = 100;
    // Player 0 third, player 1 sixth at split 2.
    MakeSplitTable(3, 0, 2, 4);
    for (int i = 0; i < RIVAL_ENTRIES; ++i)
        if (i == 5)
        {
            gpSplitTable[2 * RIVAL_ENTRIES + i].player = 1;
            gpSplitTable[2 * RIVAL_ENTRIES + i].id = 6;
        }
    CatsEye_SetSplitIndexForTests(0, 2);
    CatsEye_SetSplitIndexForTests(1, 2);
    struct Case
    {
        BOOL boHorizontal;
        int x0, y0, x1, y1; // right ends and tops of the lines
    };
    const Case aCases[] = {
        {TRUE, 633, 38, 633, 278},   // (0.99, 0.08) and (0.99, 0.58)
        {FALSE, 300, 288, 620, 288}, // (0.47, 0.6) and (0.97, 0.6)
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.boHorizontal ? "stacked" : "side by side");
        gboSplitHorizontal = c.boHorizontal;
        const std::vector<DK_POLYBLIT> blits = Frame(2);
        const std::vector<Printed> lines = TextsIn(blits, gpTitleFont);
        ASSERT_EQ(lines.size(), 2u);
        // Right-aligned: the last glyph's spacing reaches the point.
        const int nSpacing = gpTitleFont->nHSpacing;
        EXPECT_EQ(lines[0].text, "T197");
        EXPECT_EQ(lines[0].right + nSpacing, c.x0);
        EXPECT_EQ(lines[0].y, c.y0);
        EXPECT_EQ(lines[1].text, "T200");
        EXPECT_EQ(lines[1].right + nSpacing, c.x1);
        EXPECT_EQ(lines[1].y, c.y1);
        for (const Printed& p : lines)
            EXPECT_EQ(p.colour, (std::array<uint8_t, 4>{0, 255, 0, 128}));
        for (int nImage :
             {osd::kImgCorner, osd::kImgCurve, osd::kImgBarEnd2, osd::kImgGreen, osd::kImgRed})
            EXPECT_TRUE(OfCommon(blits, nImage).empty()) << nImage;
        for (const DK_POLYBLIT& b : blits)
        {
            EXPECT_FALSE(Same(b.destination, Rect(16, 11, 122, 4))) << "the panel's top";
            for (int r = 0; r < 4; ++r)
                EXPECT_FALSE(Same(b.destination, Rect(16, 15 + 19 * r, 125, 19))) << "row " << r;
        }
        EXPECT_TRUE(TextsIn(blits, osd::gpPlaceFont).empty());
    }
    // A worse place turns the text red.
    MakeSplitTable(3, 0, 4, 4);
    gpSplitTable[2 * RIVAL_ENTRIES + 5].player = 1;
    const std::vector<Printed> lines = TextsIn(Frame(2), gpTitleFont);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, "T199");
    EXPECT_EQ(lines[0].colour, (std::array<uint8_t, 4>{255, 0, 0, 128}));
}

// Places, rows and car types out of range draw nothing of themselves and break nothing.
TEST_F(OsdDrawTest, OutOfRangeStandingsDrawNothingOfThemselves)
{
    ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    const uint32_t uReports = DkGetReportCount();
    SetDisplay(2);
    SetLanguage(0, 1);
    gnNumCatsEyes = 100;
    MakeSplitTable(3, 0, 7, 11);
    CatsEye_SetSplitIndexForTests(0, 2);
    // Rival entries beyond the table's drivers: no name, no logo for their rows.
    gpSplitTable[2 * RIVAL_ENTRIES + 6].id = 40;
    gpSplitTable[2 * RIVAL_ENTRIES + 8].id = 300;
    for (int n = 0; n < 20; ++n)
        Frame(); // the flash of the first place runs out
    std::vector<DK_POLYBLIT> blits = Frame();
    EXPECT_EQ(TextsIn(blits, osd::gpPlaceFont).size(), 4u);
    // Badges for the player's row (1) and row 3's rival (entry 9) only; a name for row 3 only
    // (the player has none).
    const auto rows = ShownRows(blits);
    for (int j = 0; j < 4; ++j)
    {
        SCOPED_TRACE(j);
        EXPECT_EQ(rows[j].badges.size(), j == 1 || j == 3 ? 1u : 0u);
        EXPECT_EQ(rows[j].names.size(), j == 3 ? 1u : 0u);
    }
    // Two players: a place the text table has no line for shows no text.
    gnRaceGameType = 1;
    Disp_TakeFrameSnapshot(0);
    osd::ViewForWrite(0).place = 40;
    osd::ViewForWrite(1).place = -5;
    Osd_DrawPlayerView(0);
    Osd_DrawPlayerView(1);
    EXPECT_TRUE(TextsIn(Take(), gpTitleFont).empty());
    // A window beyond the field.
    gnRaceGameType = 0;
    Disp_TakeFrameSnapshot(0);
    for (int j = 0; j < 4; ++j)
        osd::ViewForWrite(0).window[j] = static_cast<uint8_t>(200 + j);
    Osd_DrawPlayerView(0);
    EXPECT_TRUE(TextsIn(Take(), osd::gpPlaceFont).empty());
    EXPECT_EQ(DkGetReportCount(), uReports) << DkGetLastReportMessage();
}

// ---- The finish message ----

const GUID kApp = {0x2D892000, 0x0C3F, 0x11D2, {0xB1, 0x4B, 0x00, 0x60, 0x08, 0x4E, 0x01, 0xE9}};

// A session on the loopback transport with a second player of this machine listening.
class OsdNetTest : public OsdTest
{
protected:
    void SetUp() override
    {
        OsdTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(link.Open(kApp));
    }
    void TearDown() override
    {
        link.Close();
        gboNetNoSend = FALSE;
        OsdTest::TearDown();
    }
    std::vector<Bytes> Heard() { return link.Heard(); }

    LoopbackListener link;
};

// The finish display, however many frames run it, sends no finish message, in a network game or
// not: the tick sends it, and a second one would reach the other machines as a finish again.
TEST_F(OsdNetTest, TheFinishDisplaySendsNoMessage)
{
    for (BOOL boNetwork : {TRUE, FALSE})
    {
        SCOPED_TRACE(boNetwork);
        Osd_ResetState();
        gboNetworkGame = boNetwork;
        gaPlayerFinishTime[0] = 12345;
        gaStartHold[0] = 50;
        CaptureOutput(
            []
            {
                for (int nFrame = 0; nFrame < 5; ++nFrame)
                {
                    Disp_TakeFrameSnapshot(0);
                    Osd_DrawFinish(0);
                }
            });
        EXPECT_TRUE(Heard().empty());
    }
}

} // namespace
