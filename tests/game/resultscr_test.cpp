// The end-of-stage screens as they are drawn: the layout at two sizes, the highlight colour's
// cycle, the window of table rows the scroll shows, the times, the option list and the name of a
// player sharing the screen, names read within their fields, the logos' tables against the data
// kit's images, the bands and backdrop with and without alpha blending, nothing but the bands
// while a change of screen waits; the finish-line table of a network game built inside the
// critical section while the timer thread changes the times; the screens over the demo stage's
// scene; and golden frames of the screens over a fixed background.
#include "game/hud/resultscr.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/3d/cameras.h"
#include "engine/pc/3d/dk_rendr.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_2dtri.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pblit.h"
#include "engine/pc/display/dk_surf.h"
#include "game/data/config.h"
#include "game/data/gamedata.h"
#include "game/hud/endstage.h"
#include "game/hud/results.h"
#include "game/hud/rivals.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/race/splttime.h"
#include "game/race/superspecial.h"
#include "game/vehicle/gencoll.h"
#include "platform/reg/reg.h"
#include "tests/game/demo_stage_screen.h"
#include "tests/support/demo_install.h"
#include "tests/support/engine_test.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"
#include "tools/datakit/logo_writer.h"

namespace
{
namespace fs = std::filesystem;

using Colour = std::array<uint8_t, 4>;
constexpr Colour kWhite = {255, 255, 255, 255};
constexpr Colour kGrey = {128, 128, 128, 255};
// The highlight colour at the cycle's first phase, which the first drawn frame steps to.
constexpr Colour kFirstHighlight = {255, 209, 0, 255};

// The game data bytes the screens read.
constexpr int kPlayerSize = 156;
constexpr int kEntryCodeByte = 32;
constexpr int kMode2 = 2;
constexpr int kAlternating = 2;
constexpr int kSplitScreen = 1;
constexpr int kLocalEntrant = 5;
constexpr int kSecondEntrant = 12;

struct Printed
{
    std::string text;
    int x, y;
    DK_FONT* font;
    Colour colour;
    int justification;
};
std::vector<Printed> gPrinted;

int RecordPrint(int nX, int nY, const char* pszText, DK_FONT* pFont, DK_SURFACE*,
                const uint8_t* pColour, int nJustification)
{
    Colour colour{};
    if (pColour != nullptr)
        std::memcpy(colour.data(), pColour, 4);
    gPrinted.push_back({pszText != nullptr ? pszText : "", nX, nY, pFont, colour, nJustification});
    return nY + 10;
}

// The prints whose text is the given one.
std::vector<Printed> PrintsOf(const std::string& text)
{
    std::vector<Printed> found;
    for (const Printed& p : gPrinted)
        if (p.text == text)
            found.push_back(p);
    return found;
}

bool WasPrinted(const std::string& text)
{
    return !PrintsOf(text).empty();
}

int gnGameType = 0;
// The chat lines the registered entries answer with.
std::vector<std::pair<std::string, int>> gChat;
std::string gChatInput;

void ChatLine(int n, char* pszOut, int nSize, int* pnOrigin)
{
    const size_t first = 20 - gChat.size();
    const bool boHeld = n >= static_cast<int>(first) && n < 20;
    std::snprintf(pszOut, static_cast<size_t>(nSize), "%s",
                  boHeld ? gChat[n - first].first.c_str() : "");
    *pnOrigin = boHeld ? gChat[n - first].second : 0;
}

void ChatInput(char* pszOut, int nSize)
{
    std::snprintf(pszOut, static_cast<size_t>(nSize), "%s", gChatInput.c_str());
}

// The super special stage as the game data has it, no lanes set.
void ClearSuperSpecial()
{
    SuperSpecial_ResetForTests();
    SuperSpecial_ClearForTests();
}

EndStageFrame Frame(int nScreen)
{
    EndStageFrame f{};
    f.nScreen = nScreen;
    f.uResultsPlayers = 1;
    f.uTableRows = 16;
    f.anRallyRecord[0] = f.anRallyRecord[1] = -1;
    f.nChampionshipPosition = -1;
    return f;
}

// The demo installation on a display of its own, the game's texts, the result fonts and the
// logos; the game data, the results and the field the test's.
class ResultsScreenTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        output += CaptureOutput([&] { install = InstallDemoCopy(env.Root()); });
        RegReload();
        gaData.fill(0);
        gnGameType = 0;
        gChat.clear();
        gChatInput.clear();
        ResultsScreen_ResetForTests();
        Results_ResetForTests();
        ClearSuperSpecial();
        gboCarsCollided = FALSE;
        gboSecondPlayerTurn = FALSE;
        gboNetworkGame = FALSE;
        gnCurrentPlayer = 0;
        gPrinted.clear();
        SetField();
        ASSERT_NO_FATAL_FAILURE(Open(640, 480));
    }
    void TearDown() override
    {
        ResultsScreen_ResetForTests();
        Results_ResetForTests();
        ClearSuperSpecial();
        DkSetHardwareType(0);
        Close();
        DkResetDataPathsForTests();
        GameData_UseRecordForTests(nullptr);
        DkResetEntries();
        gboNetworkGame = FALSE;
        for (NetRemoteCar& car : gaNetRemoteCar)
            car = NetRemoteCar{};
        LoggedTest::TearDown();
    }

    void Close()
    {
        output += CaptureOutput(
            []
            {
                DkFreeLanguageText();
                stage::CloseDisplay();
            });
        pWorld = pCamera = pCar = nullptr;
    }
    // A display of the size, the disc, the English texts, the result fonts, the logos and the
    // screens' layout.
    void Open(int nWidth, int nHeight)
    {
        Close();
        ResultsScreen_ResetForTests();
        stage::DisplayOptions options;
        options.width = nWidth;
        options.height = nHeight;
        options.threads = 1;
        std::string problem;
        output += CaptureOutput([&] { ASSERT_TRUE(stage::OpenDisplay(options, &problem)); });
        ASSERT_NE(d2d, nullptr) << problem << output;
        // The display's set-up registers the program's entries and record: the test's again.
        GameData_UseRecordForTests(gaData.data());
        DK_ENTRIES entries{};
        entries.GetGameType = [] { return gnGameType; };
        entries.IsRallySchool = GameData_IsRallySchool;
        entries.Chat_GetLine = ChatLine;
        entries.Chat_GetInputLine = ChatInput;
        DkRegisterEntries(&entries);
        DkSetHardDrivePath((install.root / "c" / "Dezor").string().c_str());
        DkSetCDPath((install.root / "disc" / "game").string().c_str());
        output += CaptureOutput(
            []
            {
                ASSERT_TRUE(LoadLanguageText());
                DkInitialiseFonts(4);
                LoadResultFonts();
                EndStage_LoadLogos();
            });
        ASSERT_NE(gpResultFont, nullptr) << output;
        ASSERT_NE(gpTitleFont, nullptr) << output;
        ResultsScreen_ComputeLayout(nWidth, nHeight);
        pWorld = DkCreateActor(nullptr);
        pCamera = DkCreateCamera(nullptr, nullptr, nullptr, pWorld);
        pCar = DkCreateActor(pWorld);
        DkUpdateActorTree(pWorld);
        // The display's own loads ask for a disc root before it is set: not the screens' reports.
        output.clear();
    }

    void SetPlayer(int nPlayer, const char* pszName, int nCarType)
    {
        uint8_t* p = &gaData[GD_LOCAL_PLAYERS + kPlayerSize * nPlayer];
        std::memset(p + PI_NAME, 0, PLAYER_NAME_SIZE);
        std::memcpy(p + PI_NAME, pszName, std::min<size_t>(std::strlen(pszName), 12));
        p[PI_CAR_TYPE] = static_cast<uint8_t>(nCarType);
    }

    // A championship at difficulty 1 in its third rally, the fourth stage; CLARA in car 3 fourth
    // on the stage, second in the rally and third in the championship; the rivals in their
    // entries' order around her.
    void SetField()
    {
        gaData[GD_LANGUAGE] = 1 << 3;
        gaData[GD_GAME_TYPE] = 0;
        gaData[GD_STAGE_SELECTION] = 2 | 3 << 4;
        gaData[GD_COUNTRY_STAGES] = 6;
        SetPlayer(0, "CLARA", 3);
        SetPlayer(1, "BORIS", 9);
        gaPlayerEntry[0] = kLocalEntrant;
        gaPlayerEntry[1] = kSecondEntrant;
        const auto who = [](int nRow, int nLocalRow)
        {
            if (nRow == nLocalRow)
                return static_cast<uint8_t>(RESULT_LOCAL | 0);
            const int nRival = nRow < nLocalRow ? nRow : nRow - 1;
            return static_cast<uint8_t>(nRival >= kLocalEntrant ? nRival + 1 : nRival);
        };
        for (int r = 0; r < RESULT_ROWS; ++r)
        {
            gaStageResult[r] = {31234u + 157u * r, who(r, 3)};
            gaRallyResult[r] = {125012u + 611u * r, who(r, 1)};
            ChampionshipRow& c = gaChampionshipResult[r];
            c = {};
            const uint8_t uWho = who(r, 2);
            const bool boLocal = (uWho & RESULT_LOCAL) != 0;
            c.uWho = static_cast<uint8_t>(uWho & RESULT_WHO_MASK);
            int nTotal = 0;
            for (int k = 0; k < 3; ++k)
            {
                c.aPoints[k] = static_cast<uint8_t>(std::max(0, 10 - r - k));
                nTotal += c.aPoints[k];
            }
            c.uTotal = static_cast<uint8_t>(nTotal << 1 | (boLocal ? 1 : 0));
        }
        for (int e = 0; e < RESULT_ROWS; ++e)
            gauStageTimes[e] = 32000u + 100u * e;
        gauStageTimes[kLocalEntrant] = 31705;
        gnStagePlace[0] = 4;
        gnRallyPlace[0] = 2;
        gnPlayerPlace[0] = 3;
    }

    // The screens drawn with the texts recorded, not printed.
    void Draw(const EndStageFrame& frame)
    {
        EndStage_SetFrameForTests(frame);
        ResultsScreen_SetPrinterForTests(RecordPrint);
        gPrinted.clear();
        output += CaptureOutput([] { ResultsScreen_Draw(); });
        ResultsScreen_SetPrinterForTests(nullptr);
    }

    // A scene of its own under the screens: upright stripes of eight colours, queued before the
    // screens' fills; then the frame drawn as the race display draws its last view, the 2D
    // fills and blits after the scene. Its pixels.
    std::vector<uint8_t> Picture(const EndStageFrame& frame)
    {
        EndStage_SetFrameForTests(frame);
        output += CaptureOutput(
            [&]
            {
                DkSetDrawingFrame(1);
                DkClearZBuffer();
                DkClearTarget();
                Background();
                ResultsScreen_Draw();
                const DK_RECT whole = {0, 0, static_cast<int16_t>(d2d->nWidth),
                                       static_cast<int16_t>(d2d->nHeight)};
                DkSetTrackDrawParamA(1);
                DkRender3D(pWorld, pCamera, &whole, pCar, pCar, 0);
                DkSetDrawingFrame(0);
            });
        return stage::BackRgb();
    }
    static void Background()
    {
        constexpr uint8_t kStripes[8][4] = {
            {70, 110, 60, 255}, {120, 150, 80, 255}, {150, 140, 110, 255}, {90, 120, 160, 255},
            {60, 90, 140, 255}, {140, 100, 70, 255}, {100, 140, 100, 255}, {160, 160, 150, 255}};
        for (int s = 0; s < 8; ++s)
        {
            const DK_RECT stripe = {static_cast<int16_t>(d2d->nWidth * s / 8), 0,
                                    static_cast<int16_t>(d2d->nWidth / 8),
                                    static_cast<int16_t>(d2d->nHeight)};
            DkFillPolyRectAlpha(&d2d->BackSurface, &stripe, kStripes[s]);
        }
    }
    static Colour Pixel(const std::vector<uint8_t>& rgb, int nX, int nY)
    {
        const size_t at = (static_cast<size_t>(nY) * d2d->nWidth + nX) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2], 255};
    }

    std::array<uint8_t, DK_GAME_DATA_SIZE> gaData{};
    datakit::InstallSummary install;
    std::string output;
    DK_ACTOR* pWorld = nullptr;
    DK_ACTOR* pCamera = nullptr;
    DK_ACTOR* pCar = nullptr;
};

// ---- Layout and colours ----

// Rows are H x 37 / 480 apart from H / 4 + H x 37 / 960, shifted by the scroll: 37 pixels at
// 480 and 18 at 240; the place, name and time columns stand at 0.31, 0.46 and 0.85 of the width.
TEST_F(ResultsScreenTest, TableRowsAtBothSizes)
{
    struct Size
    {
        int nWidth, nHeight, nFirstY, nRowHeight;
    };
    for (const Size& s : {Size{640, 480, 138, 37}, Size{320, 240, 69, 18}})
    {
        SCOPED_TRACE(s.nWidth);
        ASSERT_NO_FATAL_FAILURE(Open(s.nWidth, s.nHeight));
        EndStageFrame frame = Frame(ENDSTAGE_STAGE_TIMES);
        frame.uTableRows = 8;
        Draw(frame);
        for (int nPlace = 1; nPlace <= 8; ++nPlace)
        {
            const std::vector<Printed> place = PrintsOf(std::to_string(nPlace));
            ASSERT_EQ(place.size(), 1u) << nPlace;
            EXPECT_EQ(place[0].y, s.nFirstY + (nPlace - 1) * s.nRowHeight) << nPlace;
            EXPECT_EQ(place[0].x, s.nWidth * 31 / 100) << nPlace;
        }
        const std::vector<Printed> name = PrintsOf(gaRivalDrivers[0].pszName);
        ASSERT_EQ(name.size(), 1u);
        EXPECT_EQ(name[0].x, s.nWidth * 46 / 100);
        const std::vector<Printed> time = PrintsOf("05:12.34");
        ASSERT_EQ(time.size(), 1u);
        EXPECT_EQ(time[0].x, s.nWidth * 85 / 100);
        EXPECT_EQ(time[0].y, s.nFirstY);
    }
}

// The highlight cycle: sixteen phases from gold to orange and back, one a step, from a colour of
// its own before the first.
TEST_F(ResultsScreenTest, TheHighlightCyclesGoldToOrangeAndBack)
{
    struct Case
    {
        int nSteps;
        Colour colour;
    };
    const Case aCases[] = {
        {0, {247, 197, 39, 255}}, {1, {255, 209, 0, 255}},  {5, {249, 147, 0, 255}},
        {9, {243, 84, 0, 255}},   {13, {249, 146, 0, 255}}, {16, {253, 193, 0, 255}},
        {17, {255, 209, 0, 255}}, {25, {243, 84, 0, 255}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.nSteps);
        ResultsScreen_ResetForTests();
        for (int n = 0; n < c.nSteps; ++n)
            ResultsScreen_StepColourFade(0);
        Colour colour{};
        ResultsScreen_GetHighlightColour(colour.data());
        EXPECT_EQ(colour, c.colour);
    }
    // The local player's row takes the colour the frame stepped to, the others are white.
    ResultsScreen_ResetForTests();
    ResultsScreen_ComputeLayout(640, 480);
    Draw(Frame(ENDSTAGE_STAGE_TIMES));
    ASSERT_EQ(PrintsOf("CLARA").size(), 1u);
    EXPECT_EQ(PrintsOf("CLARA")[0].colour, kFirstHighlight);
    EXPECT_EQ(PrintsOf(gaRivalDrivers[0].pszName)[0].colour, kWhite);
}

// Of 16 (or 8) rows, the window from the first row - 1 to the first row + 8, each row moved by
// the scroll offset drawn.
TEST_F(ResultsScreenTest, OnlyTheRowsInTheScrollWindowAreDrawn)
{
    struct Case
    {
        int nRows, nFirst, nScroll, nLowPlace, nHighPlace;
    };
    const Case aCases[] = {
        {16, 0, 0, 1, 9},             // at the top, the row below the window
        {16, 5, -5 * 37, 5, 14},      // scrolled: the row above and the row below
        {16, 4, -5 * 37 + 20, 4, 13}, // half-way up from 5 to 4
        {16, 8, -8 * 37, 8, 16},      // at the bottom
        {8, 0, 0, 1, 8},              // eight rows: all of them
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.nRows << " rows from " << c.nFirst);
        for (int nScreen :
             {ENDSTAGE_STAGE_TIMES, ENDSTAGE_RALLY_STANDINGS, ENDSTAGE_CHAMPIONSHIP_STANDINGS})
        {
            SCOPED_TRACE(nScreen);
            EndStageFrame frame = Frame(nScreen);
            frame.uTableRows = static_cast<uint8_t>(c.nRows);
            frame.nFirstRow = c.nFirst;
            frame.nScrollDrawn = static_cast<int16_t>(c.nScroll);
            Draw(frame);
            std::set<int> places;
            for (int nPlace = 1; nPlace <= 16; ++nPlace)
                for (const Printed& p : PrintsOf(std::to_string(nPlace)))
                    if (p.x == (nScreen == ENDSTAGE_CHAMPIONSHIP_STANDINGS ? 51 : 198))
                    {
                        places.insert(nPlace);
                        EXPECT_EQ(p.y, 138 + (nPlace - 1) * 37 + c.nScroll) << nPlace;
                    }
            ASSERT_FALSE(places.empty());
            EXPECT_EQ(*places.begin(), c.nLowPlace);
            EXPECT_EQ(*places.rbegin(), c.nHighPlace);
            EXPECT_EQ(static_cast<int>(places.size()), c.nHighPlace - c.nLowPlace + 1);
        }
    }
}

// Times in hundredths as minutes, seconds and hundredths, the minutes not cut; the marks of a
// driver out of the rally (-2) or without a time (-1) as dashes; the network tables alike.
TEST_F(ResultsScreenTest, TimesAreMinutesSecondsAndHundredths)
{
    struct Case
    {
        uint32_t uTime;
        const char* pszText;
    };
    const Case aCases[] = {
        {0, "00:00.00"},           {7, "00:00.07"},       {99, "00:00.99"},
        {100, "00:01.00"},         {6000, "01:00.00"},    {12345, "02:03.45"},
        {359999, "59:59.99"},      {600000, "100:00.00"}, {0xFFFFFFFEu, "--:--.--"},
        {0xFFFFFFFFu, "--:--.--"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszText);
        gaStageResult[0].uTime = c.uTime;
        Draw(Frame(ENDSTAGE_STAGE_TIMES));
        const std::vector<Printed> time = PrintsOf(c.pszText);
        ASSERT_FALSE(time.empty());
        EXPECT_EQ(time[0].y, 138);

        gboNetworkGame = TRUE;
        gaData[GD_GAME_TYPE] = 1;
        gaData[GD_REMOTE_PLAYERS + PI_IN_GAME] = 1;
        gaNetRemoteCar[0].uFinishTime = c.uTime;
        gaNetRemoteCar[0].boFinished = TRUE;
        gaPlayerFinishTime[0] = 0x7FFFFFFF;
        Results_Build();
        ASSERT_GT(gnNetStageRows, 0);
        Draw(Frame(ENDSTAGE_NET_STAGE));
        EXPECT_TRUE(WasPrinted(c.pszText));
        gboNetworkGame = FALSE;
        gaData[GD_GAME_TYPE] = 0;
        gaData[GD_REMOTE_PLAYERS + PI_IN_GAME] = 0;
        SetField();
    }
}

// ---- The option list and a player sharing the screen ----

// One item at the middle, two at 0.3 and 0.7, three at 0.2, 0.5 and 0.8 of the width, 0.95 of
// the height down; the selected one white in the result font, the others grey in the grey font;
// the restart item says try again on a stage against its record. A count beyond three items, or
// an item code of no item, draws no more than there is.
TEST_F(ResultsScreenTest, TheOptionListPlacesItsItemsByTheirCount)
{
    struct Item
    {
        int nText, nX;
        bool boSelected;
    };
    struct Case
    {
        const char* pszWhat;
        int nMode;
        std::vector<uint8_t> items;
        uint8_t uByte;
        std::vector<Item> expected;
    };
    const Case aCases[] = {
        {"continue alone", 0, {ENDSTAGE_ITEM_CONTINUE}, 0x01, {{5, 320, true}}},
        {"the cars touched",
         0,
         {ENDSTAGE_ITEM_RESTART, ENDSTAGE_ITEM_CONTINUE},
         0x12,
         {{224, 192, false}, {5, 448, true}}},
        {"all three",
         0,
         {ENDSTAGE_ITEM_RESTART, ENDSTAGE_ITEM_CONTINUE, ENDSTAGE_ITEM_QUIT},
         0x13,
         {{224, 128, false}, {5, 320, true}, {50, 512, false}}},
        {"quit chosen",
         0,
         {ENDSTAGE_ITEM_RESTART, ENDSTAGE_ITEM_CONTINUE, ENDSTAGE_ITEM_QUIT},
         0x23,
         {{224, 128, false}, {5, 320, false}, {50, 512, true}}},
        {"against the record",
         kMode2,
         {ENDSTAGE_ITEM_RESTART, ENDSTAGE_ITEM_CONTINUE, ENDSTAGE_ITEM_QUIT},
         0x03,
         {{226, 128, true}, {5, 320, false}, {50, 512, false}}},
        {"a count of fifteen",
         0,
         {ENDSTAGE_ITEM_RESTART, ENDSTAGE_ITEM_CONTINUE, ENDSTAGE_ITEM_QUIT},
         0x1F,
         {{224, 128, false}, {5, 320, true}, {50, 512, false}}},
        {"an item of no kind",
         0,
         {ENDSTAGE_ITEM_RESTART, 9, ENDSTAGE_ITEM_QUIT},
         0x23,
         {{224, 128, false}, {50, 512, true}}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        gaData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nMode);
        EndStageFrame frame = Frame(ENDSTAGE_OPTIONS);
        for (size_t i = 0; i < c.items.size(); ++i)
            frame.auOptionItems[i] = c.items[i];
        frame.uOptionByte = c.uByte;
        Draw(frame);
        ASSERT_EQ(gPrinted.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            const Printed& p = gPrinted[i];
            const Item& want = c.expected[i];
            EXPECT_EQ(p.text, DkGetText(want.nText)) << i;
            EXPECT_EQ(p.x, want.nX) << i;
            EXPECT_EQ(p.y, 456) << i;
            EXPECT_EQ(p.font, want.boSelected ? gpResultFont : gpResultGrFont) << i;
            EXPECT_EQ(p.colour, want.boSelected ? kWhite : kGrey) << i;
        }
    }
}

// The option list and the rally standings' footer, each in the bottom band, read at every
// screen size: their letters at least a seventieth of the screen's height, the chosen option
// white, the others a plain grey, the footer white.
TEST_F(ResultsScreenTest, TheOptionsAndTheStandingsFooterReadAtEachSize)
{
    for (const auto& [W, H] : {std::pair{320, 240}, std::pair{640, 480}, std::pair{800, 600}})
    {
        SCOPED_TRACE(W);
        ASSERT_NO_FATAL_FAILURE(Open(W, H));
        const int nBand = H * 94 / 100 + 1;
        EndStageFrame options = Frame(ENDSTAGE_OPTIONS);
        options.auOptionItems[0] = ENDSTAGE_ITEM_RESTART;
        options.auOptionItems[1] = ENDSTAGE_ITEM_CONTINUE;
        options.auOptionItems[2] = ENDSTAGE_ITEM_QUIT;
        options.uOptionByte = 0x13; // three items, the second chosen
        const std::vector<uint8_t> rgb = Picture(options);
        for (int n = 0; n < 3; ++n)
        {
            SCOPED_TRACE(n);
            const auto lines = GreyTextLines(rgb, W, W * n / 3, W * (n + 1) / 3, nBand, H);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_GE((lines[0].nBottom - lines[0].nTop) * 70, H);
            EXPECT_GE(lines[0].nBrightest, n == 1 ? 240 : 120);
        }
        const auto footer =
            GreyTextLines(Picture(Frame(ENDSTAGE_RALLY_STANDINGS)), W, W / 2, W * 9 / 10, nBand, H);
        ASSERT_EQ(footer.size(), 1u);
        EXPECT_GE((footer[0].nBottom - footer[0].nTop) * 70, H);
        EXPECT_GE(footer[0].nBrightest, 240);
    }
}

// Sharing the screen, the option list names the player whose car player 1's camera shows: the
// value is a car number, so only cars 0 and 1 name a player; any other names no one. Alone on
// the screen no name is drawn.
TEST_F(ResultsScreenTest, TheSplitScreenNameIsAPlayersOnlyForTheirCars)
{
    struct Case
    {
        int nGameType;
        int nCar;
        const char* pszName; // null: none
    };
    const Case aCases[] = {
        {kSplitScreen, 0, "CLARA"},
        {kSplitScreen, 1, "BORIS"},
        {kSplitScreen, 2, nullptr},
        {kSplitScreen, 12, nullptr},
        {3, 1, "BORIS"},
        {0, 0, nullptr},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "game type " << c.nGameType << ", car " << c.nCar);
        gnGameType = c.nGameType;
        for (CameraView& view : gaCameraViews)
            view.nCar = static_cast<uint8_t>(c.nCar);
        EndStageFrame frame = Frame(ENDSTAGE_OPTIONS);
        frame.auOptionItems[0] = ENDSTAGE_ITEM_CONTINUE;
        frame.uOptionByte = 0x01;
        Draw(frame);
        std::vector<std::string> names;
        for (const Printed& p : gPrinted)
            if (p.text != DkGetText(5))
                names.push_back(p.text);
        if (c.pszName == nullptr)
            EXPECT_TRUE(names.empty()) << names.front();
        else
        {
            ASSERT_EQ(names.size(), 1u);
            const Printed p = PrintsOf(c.pszName)[0];
            EXPECT_EQ(p.x, 32);
            EXPECT_EQ(p.y, 72);
            Colour highlight{};
            ResultsScreen_GetHighlightColour(highlight.data());
            EXPECT_EQ(p.colour, highlight);
        }
    }
    for (CameraView& view : gaCameraViews)
        view.nCar = 0;
}

// A name that fills its field has no end of its own: the player's twelve bytes, a network
// player's, the stage record holder's thirteen, never what follows them.
TEST_F(ResultsScreenTest, NamesWithoutTheirEndAreReadWithinTheirFields)
{
    // The local player's name runs into the next field's bytes.
    std::memcpy(&gaData[GD_LOCAL_PLAYERS + PI_NAME], "ABCDEFGHIJKLMNOP", 16);
    // So does the first remote player's, into the rest of its record.
    uint8_t* pRemote = &gaData[GD_REMOTE_PLAYERS];
    std::memcpy(pRemote + PI_NAME, "NOPQRSTUVWXYZZZZ", 16);
    struct Case
    {
        const char* pszWhat;
        int nScreen;
        const char* pszName;
    };
    const Case aCases[] = {
        {"the stage's table", ENDSTAGE_STAGE_TIMES, "ABCDEFGHIJKL"},
        {"the option list's name", ENDSTAGE_OPTIONS, "ABCDEFGHIJKL"},
        {"a record screen", ENDSTAGE_STAGE_RECORD, "ABCDEFGHIJKL^00:00.00"},
        {"the network's table", ENDSTAGE_NET_STAGE, "NOPQRSTUVWXY"},
        {"the record holder", ENDSTAGE_STAGE_TIMES, "RECORDHOLDER1"},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        EndStageFrame frame = Frame(c.nScreen);
        gnGameType = c.nScreen == ENDSTAGE_OPTIONS ? kSplitScreen : 0;
        frame.uOptionByte = 0x01;
        frame.auOptionItems[0] = ENDSTAGE_ITEM_CONTINUE;
        gaData[GD_GAME_TYPE] = 0;
        if (c.nScreen == ENDSTAGE_STAGE_RECORD)
            gauStageTimes[kLocalEntrant] = 0;
        if (c.nScreen == ENDSTAGE_NET_STAGE)
        {
            gboNetworkGame = TRUE;
            gaData[GD_GAME_TYPE] = 1;
            gaData[GD_REMOTE_PLAYERS + PI_IN_GAME] = 1;
            gaNetRemoteCar[0].uFinishTime = 100;
            Results_Build();
        }
        if (std::string(c.pszName) == "RECORDHOLDER1")
        {
            gaData[GD_GAME_TYPE] = kMode2;
            std::memcpy(gaRecordComparison[0].szName, "RECORDHOLDER1", RESULT_RECORD_NAME_SIZE);
            gnRecordComparisonRows = 2;
        }
        Draw(frame);
        std::string seen;
        for (const Printed& p : gPrinted)
            if (p.text.find(c.pszName) != std::string::npos)
                seen = p.text;
        EXPECT_TRUE(seen == c.pszName || seen == std::string(c.pszName) + "(1)") << seen;
        gboNetworkGame = FALSE;
        gaData[GD_REMOTE_PLAYERS + PI_IN_GAME] = 0;
    }
}

// Every driver's name in the installation's result font, at both sizes, on the stage's, the
// rally's and the championship's tables: whole, and ending before the time (or the first points
// column) that its row prints to its right.
TEST_F(ResultsScreenTest, EveryNameFitsItsColumnWhole)
{
    for (const auto& [nWidth, nHeight] : {std::pair{640, 480}, std::pair{320, 240}})
    {
        SCOPED_TRACE(nWidth);
        ASSERT_NO_FATAL_FAILURE(Open(nWidth, nHeight));
        SetField();
        for (const int nScreen :
             {ENDSTAGE_STAGE_TIMES, ENDSTAGE_RALLY_STANDINGS, ENDSTAGE_CHAMPIONSHIP_STANDINGS})
        {
            SCOPED_TRACE(nScreen);
            std::set<std::string> names;
            for (const int nFirstRow : {0, 8})
            {
                EndStageFrame frame = Frame(nScreen);
                frame.nFirstRow = nFirstRow;
                Draw(frame);
                for (const Printed& p : gPrinted)
                {
                    const bool boName = std::any_of(
                        std::begin(gaRivalDrivers), std::end(gaRivalDrivers),
                        [&](const RivalDriver& d)
                        { return std::string(d.pszName).starts_with(p.text.substr(0, 3)); });
                    if (!boName || p.text.size() < 3)
                        continue;
                    names.insert(p.text);
                    // What stands right of the name in its row: the leftmost start of another
                    // text there.
                    int nNext = nWidth;
                    for (const Printed& q : gPrinted)
                        if (q.y == p.y && q.x > p.x && &q != &p)
                        {
                            const int nLength = DkStringLength(q.text.c_str(), q.font);
                            // The justification's low bits: 1 left, 2 centre, 3 right.
                            const int nAlign = q.justification & 0x0F;
                            const int nStart = nAlign == 3   ? q.x - nLength
                                               : nAlign == 2 ? q.x - nLength / 2
                                                             : q.x;
                            nNext = std::min(nNext, nStart);
                        }
                    EXPECT_LT(p.x + DkStringLength(p.text.c_str(), p.font), nNext) << p.text;
                }
            }
            // Every rival but the one whose entry the player drives.
            for (int r = 0; r < RIVAL_ENTRIES; ++r)
                if (r != kLocalEntrant)
                {
                    EXPECT_EQ(names.count(gaRivalDrivers[r].pszName), 1u)
                        << gaRivalDrivers[r].pszName;
                }
        }
    }
}

// ---- Logos ----

// Each flag and car badge is drawn from the rectangle the data kit drew it in (car type 12's from
// its own image), at its size scaled to the screen and placed by the justification; a rally or
// car type outside the tables, or another set, draws nothing; so does a logo whose image is
// missing.
TEST_F(ResultsScreenTest, LogosKeepToTheirTables)
{
    struct Case
    {
        int nIndex, nSet;
        bool boDrawn;
    };
    const Case aCases[] = {
        {0, ENDSTAGE_LOGO_FLAG, true},
        {9, ENDSTAGE_LOGO_FLAG, true},
        {10, ENDSTAGE_LOGO_FLAG, false},
        {-1, ENDSTAGE_LOGO_FLAG, false},
        {255, ENDSTAGE_LOGO_FLAG, false},
        {0, ENDSTAGE_LOGO_CAR, true},
        {11, ENDSTAGE_LOGO_CAR, true},
        {12, ENDSTAGE_LOGO_CAR, true},
        {13, ENDSTAGE_LOGO_CAR, true},
        {14, ENDSTAGE_LOGO_CAR, false},
        {-3, ENDSTAGE_LOGO_CAR, false},
        {2, 2, false},
        {2, -1, false},
    };
    Open(320, 240);
    const DK_TEXTURE* pSheet = nullptr;
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(testing::Message() << "set " << c.nSet << ", index " << c.nIndex);
        const int nBefore = DkGetPolyBlitCount(BLIT_TO_FRONT);
        EndStage_DrawLogo(c.nIndex, 100, 50, c.nSet, 0x22, TRUE);
        ASSERT_EQ(DkGetPolyBlitCount(BLIT_TO_FRONT), nBefore + (c.boDrawn ? 1 : 0));
        if (!c.boDrawn)
            continue;
        const DK_POLYBLIT& blit = *DkGetPolyBlit(BLIT_TO_FRONT, nBefore);
        const datakit::LogoRect want = c.nSet == ENDSTAGE_LOGO_FLAG
                                           ? datakit::FlagRect(c.nIndex)
                                           : datakit::CarLogoRect(c.nIndex);
        EXPECT_EQ(blit.source.x, want.x);
        EXPECT_EQ(blit.source.y, want.y);
        EXPECT_EQ(blit.source.w, want.w);
        EXPECT_EQ(blit.source.h, want.h);
        // Half its 640x480 size, centred on the point.
        EXPECT_EQ(blit.destination.w, want.w / 2);
        EXPECT_EQ(blit.destination.h, want.h / 2);
        EXPECT_EQ(blit.destination.x, 100 - want.w / 4);
        EXPECT_EQ(blit.destination.y, 50 - want.h / 4);
        ASSERT_NE(blit.pTexture, nullptr);
        if (pSheet == nullptr)
            pSheet = blit.pTexture;
        EXPECT_EQ(blit.pTexture == pSheet, !(c.nSet == ENDSTAGE_LOGO_CAR && c.nIndex == 12));
    }
    // Right of and above the point, at the authored size.
    const int nBefore = DkGetPolyBlitCount(BLIT_TO_FRONT);
    EndStage_DrawLogo(4, 100, 50, ENDSTAGE_LOGO_CAR, 0x33, FALSE);
    const DK_POLYBLIT& blit = *DkGetPolyBlit(BLIT_TO_FRONT, nBefore);
    EXPECT_EQ(blit.destination.x, 100 - datakit::kCarLogoWidth);
    EXPECT_EQ(blit.destination.y, 50 - datakit::kCarLogoHeight);

    // Without the images nothing is drawn.
    for (const char* name : {"logos2.bmp", "milllogo.bmp"})
        fs::remove(install.root / "disc" / "game" / "images" / name);
    output += CaptureOutput([] { EndStage_LoadLogos(); });
    const int nNone = DkGetPolyBlitCount(BLIT_TO_FRONT);
    EndStage_DrawLogo(3, 100, 50, ENDSTAGE_LOGO_FLAG, 0x22, TRUE);
    EndStage_DrawLogo(12, 100, 50, ENDSTAGE_LOGO_CAR, 0x22, TRUE);
    EXPECT_EQ(DkGetPolyBlitCount(BLIT_TO_FRONT), nNone);
    EXPECT_EQ(CountReports(output), 0) << output;
}

// The data kit's images hold every flag and badge inside its rectangle: each rectangle has
// colour on every row (a badge's shape may leave its edges clear), and nothing lies outside
// them.
TEST(EndStageLogoImagesTest, EveryLogoFillsItsRectangleAndNothingElseIsDrawn)
{
    const datakit::Image sheet = datakit::LogoSheetImage();
    const datakit::Image separate = datakit::SeparateLogoImage();
    ASSERT_EQ(sheet.width, datakit::kLogoSheetSize);
    std::vector<std::vector<bool>> used(sheet.height, std::vector<bool>(sheet.width, false));
    const auto check = [](const datakit::Image& image, const datakit::LogoRect& r,
                          std::vector<std::vector<bool>>* pUsed)
    {
        for (int y = r.y; y < r.y + r.h; ++y)
        {
            bool boInk = false;
            for (int x = r.x; x < r.x + r.w; ++x)
            {
                boInk = boInk || image.pixels[static_cast<size_t>(y) * image.width + x] != 0;
                if (pUsed != nullptr)
                    (*pUsed)[y][x] = true;
            }
            // A badge's shape may leave its top and bottom rows clear.
            EXPECT_TRUE(boInk || y == r.y || y == r.y + r.h - 1) << "row " << y - r.y;
        }
    };
    for (int r = 0; r < datakit::kLogoFlags; ++r)
    {
        SCOPED_TRACE(testing::Message() << "flag " << r);
        check(sheet, datakit::FlagRect(r), &used);
    }
    for (int c = 0; c < datakit::kCarLogos; ++c)
    {
        SCOPED_TRACE(testing::Message() << "car " << c);
        if (c == datakit::kSeparateCarLogo)
            check(separate, datakit::CarLogoRect(c), nullptr);
        else
            check(sheet, datakit::CarLogoRect(c), &used);
    }
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x)
            if (!used[y][x])
            {
                ASSERT_EQ(sheet.pixels[static_cast<size_t>(y) * sheet.width + x], 0)
                    << "(" << x << ", " << y << ")";
            }
}

// ---- Bands, backdrop and the wait ----

// Black bands above 0.11 and below 0.94 of the height; between them the scene darkened by the
// translucent backdrop where the device blends, and left as it is where it cannot.
TEST_F(ResultsScreenTest, ADeviceWithoutAlphaShowsTheBandsButNoBackdrop)
{
    for (const bool boAlpha : {true, false})
    {
        SCOPED_TRACE(boAlpha ? "alpha" : "no alpha");
        // Hardware type 7 has no alpha textures.
        DkSetHardwareType(boAlpha ? 0 : 7);
        EndStageFrame frame = Frame(ENDSTAGE_RALLY_STANDINGS);
        frame.uWait = 3;
        const std::vector<uint8_t> rgb = Picture(frame);
        // The first stripe: (70, 110, 60).
        EXPECT_EQ(Pixel(rgb, 10, 2), (Colour{0, 0, 0, 255}));
        EXPECT_EQ(Pixel(rgb, 10, 52), (Colour{0, 0, 0, 255}));
        EXPECT_EQ(Pixel(rgb, 10, 452), (Colour{0, 0, 0, 255}));
        EXPECT_EQ(Pixel(rgb, 10, 479), (Colour{0, 0, 0, 255}));
        const Colour middle = Pixel(rgb, 10, 240);
        if (boAlpha)
        {
            EXPECT_NEAR(middle[0], 35, 8);
            EXPECT_NEAR(middle[1], 55, 8);
            EXPECT_NEAR(middle[2], 30, 8);
        }
        else
        {
            EXPECT_NEAR(middle[0], 70, 8);
            EXPECT_NEAR(middle[1], 110, 8);
            EXPECT_NEAR(middle[2], 60, 8);
        }
        // The screens without a backdrop leave the scene between the bands as it is.
        const Colour option = Pixel(Picture(Frame(ENDSTAGE_OPTIONS)), 10, 240);
        EXPECT_NEAR(option[1], 110, 8);
    }
}

// For the ticks after a change of screen the screens draw the bands and nothing else: no text,
// no logo, on every screen; once the wait is over the screen is drawn.
TEST_F(ResultsScreenTest, NothingButTheBandsWhileAChangeWaits)
{
    gChat = {{"ANNA: hello", 1}};
    for (int nScreen : {ENDSTAGE_STAGE_TIMES, ENDSTAGE_CHAMPIONSHIP_STANDINGS, ENDSTAGE_OPTIONS,
                        ENDSTAGE_SUPER_SPECIAL, ENDSTAGE_STAGE_RECORD, ENDSTAGE_TURN_TIME,
                        ENDSTAGE_NET_CHAT_HOST})
    {
        SCOPED_TRACE(nScreen);
        EndStageFrame frame = Frame(nScreen);
        frame.auOptionItems[0] = ENDSTAGE_ITEM_CONTINUE;
        frame.uOptionByte = 0x01;
        frame.boPanelShown = TRUE;
        for (int nWait : {5, 1, 0})
        {
            SCOPED_TRACE(nWait);
            frame.uWait = static_cast<uint8_t>(nWait);
            output += CaptureOutput([] { DkDrawPolyBlitQueue1(); });
            const int nTriangles = DkGet2DTriangleCount(0);
            Draw(frame);
            EXPECT_EQ(gPrinted.empty(), nWait > 0);
            if (nWait > 0)
            {
                EXPECT_EQ(DkGetPolyBlitCount(BLIT_TO_FRONT), 0) << "no logo";
            }
            // The two bands at least, two triangles each.
            EXPECT_GE(DkGet2DTriangleCount(0) - nTriangles, 4);
        }
    }
}

// ---- The screens' texts ----

// The screens whose texts are worked out: the record and entry codes' lines, the places of the
// championship's end, the super special's order, the network chat's rows and the cursor's gold.
TEST_F(ResultsScreenTest, TheScreensSayWhatTheirStateHolds)
{
    const auto text = [](int n) { return std::string(DkGetText(n)); };
    struct Case
    {
        const char* pszWhat;
        int nScreen;
        std::function<void(EndStageFrame&)> set;
        std::vector<std::string> lines;
    };
    const Case aCases[] = {
        {"a stage record's code",
         ENDSTAGE_STAGE_RECORD,
         [](EndStageFrame& f) { std::snprintf(f.aCode[0].sz, 16, "%s", "123456789012345"); },
         {text(211) + "^" + text(62) + " - " + text(37) + " 4 ( " + Frontend_GetStageName(2, 3) +
              " )",
          "CLARA^05:17.05", text(222) + ": 123456789012345"}},
        {"the last bonus rally's record has no code",
         ENDSTAGE_STAGE_RECORD,
         [&](EndStageFrame&) { gaData[GD_GAME_TYPE] = 0x40; },
         {text(211) + "^" + text(69) + " - " + text(68)}},
        {"a rally record's place",
         ENDSTAGE_RALLY_RECORD,
         [](EndStageFrame& f)
         {
             f.anRallyRecord[0] = 2;
             std::snprintf(f.aCode[1].sz, 16, "%s", "98765");
         },
         {text(212) + " " + text(197) + "^" + text(62), "CLARA^20:56.23", text(222) + ": 98765"}},
        {"a championship record at the top",
         ENDSTAGE_CHAMPIONSHIP_RECORD,
         [](EndStageFrame& f) { f.nChampionshipPosition = 0; },
         {"21 points", text(214)}},
        {"a championship record's place",
         ENDSTAGE_CHAMPIONSHIP_RECORD,
         [](EndStageFrame& f) { f.nChampionshipPosition = 3; },
         {text(217) + " " + text(198)}},
        {"the stage's entry code",
         ENDSTAGE_STAGE_ENTRY,
         [&](EndStageFrame& f)
         {
             gaData[kEntryCodeByte] = 1234 & 0xFF;
             gaData[kEntryCodeByte + 1] = 1234 >> 8;
             std::snprintf(f.aCode[3].sz, 16, "%s", "55555");
         },
         {std::string("ZUQ1234") + Frontend_CodeCheckDigit(1234) + ": 55555"}},
        {"second in the championship",
         ENDSTAGE_CHAMPIONSHIP_COMPLETE,
         [](EndStageFrame&) { gnPlayerPlace[0] = 2; },
         {text(120), text(271), text(273)}},
        {"ninth at the hard difficulty",
         ENDSTAGE_CHAMPIONSHIP_COMPLETE,
         [&](EndStageFrame&)
         {
             gnPlayerPlace[0] = 9;
             gaData[GD_LANGUAGE] = 2 << 3;
         },
         {text(267), text(268)}},
        {"the next rally",
         ENDSTAGE_NEXT_RALLY,
         [](EndStageFrame&) {},
         {text(287) + " " + text(63), text(289)}},
        {"a difficulty the menus do not offer reads the hardest's texts",
         ENDSTAGE_NEXT_RALLY,
         [&](EndStageFrame&) { gaData[GD_LANGUAGE] = 3 << 3; },
         {text(290)}},
        {"the super special won by the rival",
         ENDSTAGE_SUPER_SPECIAL,
         [](EndStageFrame&) { SuperSpecial_SetForTests(TRUE); },
         {text(129), std::string(gaRivalDrivers[0].pszName) + "^00:32.00", text(130),
          "CLARA^05:17.05"}},
        {"the turn's driver",
         ENDSTAGE_TURN_TIME,
         [](EndStageFrame&)
         {
             gnGameType = kAlternating;
             gnCurrentPlayer = 1;
             gauStageTimes[kSecondEntrant] = 45678;
         },
         {text(264) + " 2", "BORIS^07:36.78"}},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        SetField();
        gaData[GD_GAME_TYPE] = 0;
        gauStageTimes[0] = 3200;
        EndStageFrame frame = Frame(c.nScreen);
        c.set(frame);
        Draw(frame);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(WasPrinted(line)) << line;
        if (c.nScreen == ENDSTAGE_STAGE_RECORD && gaData[GD_GAME_TYPE] == 0x40)
        {
            for (const Printed& p : gPrinted)
                EXPECT_NE(p.text.rfind(text(222), 0), 0u) << p.text;
        }
        gnGameType = 0;
        gnCurrentPlayer = 0;
        ClearSuperSpecial();
    }
}

// The network chat screen: the chat's lines (the first 13 skipped at 320x240), received ones
// white and local ones gold, the input line with its cursor every other frame, the choices with
// the super special shown as SS, the row under the cursor gold; a guest has no continue.
TEST_F(ResultsScreenTest, TheChatScreenShowsItsLinesAndRows)
{
    const auto text = [](int n) { return std::string(DkGetText(n)); };
    gChat.clear();
    for (int n = 0; n < 20; ++n)
        gChat.push_back({"line " + std::to_string(n), n % 2});
    gChatInput = "HELLO";
    gaData[GD_GAME_TYPE] = kMode2;
    EndStageFrame frame = Frame(ENDSTAGE_NET_CHAT_HOST);
    frame.boPanelShown = TRUE;
    frame.uChatCursor = ENDSTAGE_ROW_STAGE;
    frame.nNextRally = 3;
    frame.nNextStage = 6;
    Draw(frame);
    ASSERT_TRUE(WasPrinted("line 0"));
    EXPECT_EQ(PrintsOf("line 0")[0].colour, (Colour{240, 186, 0, 255}));
    EXPECT_EQ(PrintsOf("line 1")[0].colour, kWhite);
    EXPECT_TRUE(WasPrinted("HELLO."));
    EXPECT_TRUE(WasPrinted(text(36) + ": " + text(63)));
    ASSERT_TRUE(WasPrinted(text(37) + ": SS"));
    EXPECT_EQ(PrintsOf(text(37) + ": SS")[0].colour, (Colour{240, 186, 0, 255}));
    EXPECT_EQ(PrintsOf(text(5))[0].colour, kWhite);
    EXPECT_EQ(PrintsOf(text(319))[0].colour, kWhite);
    // The next frame hides the input's cursor.
    Draw(frame);
    EXPECT_TRUE(WasPrinted("HELLO"));
    EXPECT_FALSE(WasPrinted("HELLO."));

    // A guest on a stage of a rally's middle: the panel with no choices, quit alone.
    gaData[GD_GAME_TYPE] = 0;
    frame.nScreen = ENDSTAGE_NET_CHAT_GUEST;
    frame.uChatCursor = ENDSTAGE_ROW_CHAT;
    frame.nNextStage = 2;
    Draw(frame);
    EXPECT_FALSE(WasPrinted(text(5)));
    EXPECT_TRUE(WasPrinted(text(3)));
    EXPECT_FALSE(WasPrinted(text(318)));
    EXPECT_EQ(PrintsOf(text(319))[0].colour, (Colour{240, 186, 0, 255}));

    // At 320x240 the thirteen oldest lines make way.
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    Draw(frame);
    EXPECT_FALSE(WasPrinted("line 12"));
    EXPECT_TRUE(WasPrinted("line 13"));
    EXPECT_TRUE(WasPrinted("line 19"));
}

// The chat screen's lines end within the panel, as far in from its right side as they begin
// from its left: each cut after its last whole letter by the result font's own measure, and the
// input line showing its end, where the player types, with the cursor. Beside the host's choices
// and alone on a guest's screen, at 640x480 and at 320x240 (where the input outgrows the panel).
TEST_F(ResultsScreenTest, TheChatScreenFitsItsLinesToThePanel)
{
    std::string longLine = "BOB:";
    for (int n = 0; n < 8; ++n)
        longLine += " WIDE WORDS RUN ON";
    const std::string longInput = "WMWMWMWMWM WMWMWMWMWM WMWMWMWMWM WMWMWMWMWM WMWMWMWM";
    struct Case
    {
        const char* pszWhat;
        int nWidth, nHeight;
        int nScreen, nMode, nStage;
        double fRight;   // the panel's right side, of the width
        bool boInputCut; // the input is too long for the panel
    };
    const Case aCases[] = {
        {"the host's at 640x480", 640, 480, ENDSTAGE_NET_CHAT_HOST, kMode2, 6, 0.62, false},
        {"a guest's at 640x480", 640, 480, ENDSTAGE_NET_CHAT_GUEST, 0, 2, 0.96, false},
        {"the host's at 320x240", 320, 240, ENDSTAGE_NET_CHAT_HOST, kMode2, 6, 0.62, true},
        {"a guest's at 320x240", 320, 240, ENDSTAGE_NET_CHAT_GUEST, 0, 2, 0.96, true},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.pszWhat);
        if (d2d->nWidth != c.nWidth)
        {
            ASSERT_NO_FATAL_FAILURE(Open(c.nWidth, c.nHeight));
        }
        gChat = {{longLine, 1}, {"ANNA: short", 0}};
        gChatInput = longInput;
        gaData[GD_GAME_TYPE] = static_cast<uint8_t>(c.nMode);
        EndStageFrame frame = Frame(c.nScreen);
        frame.boPanelShown = TRUE;
        frame.uChatCursor = ENDSTAGE_ROW_CHAT;
        frame.nNextRally = 3;
        frame.nNextStage = c.nStage;
        const auto pixels = [&](double f) { return static_cast<int>(f * d2d->nWidth + 0.5); };
        const int nX = pixels(0.05);
        const int nRoom = pixels(c.fRight) - nX - (nX - pixels(0.04));
        const auto measure = [](const std::string& text)
        { return DkStringLength(text.c_str(), gpResultFont); };
        // The input's end that fits with its cursor.
        size_t uStart = 0;
        while (measure(longInput.substr(uStart) + ".") > nRoom)
            ++uStart;
        EXPECT_EQ(uStart > 0, c.boInputCut) << measure(longInput) << " room " << nRoom;
        for (const bool boCursor : {true, false})
        {
            SCOPED_TRACE(boCursor ? "with the cursor" : "without");
            Draw(frame);
            std::vector<Printed> lines;
            for (const Printed& p : gPrinted)
                if (p.x == nX)
                    lines.push_back(p);
            const auto shown = [&](const std::string& text)
            {
                for (const Printed& p : lines)
                    if (p.text == text)
                        return true;
                return false;
            };
            std::string cut;
            for (const Printed& p : lines)
                if (p.text.size() > 4 && longLine.compare(0, p.text.size(), p.text) == 0)
                    cut = p.text;
            ASSERT_FALSE(cut.empty());
            EXPECT_LT(cut.size(), longLine.size());
            EXPECT_LE(measure(cut), nRoom) << cut;
            EXPECT_GT(measure(longLine.substr(0, cut.size() + 1)), nRoom) << cut;
            EXPECT_TRUE(shown("ANNA: short"));
            EXPECT_TRUE(shown(longInput.substr(uStart) + (boCursor ? "." : "")));
            for (const Printed& p : lines)
                EXPECT_LE(measure(p.text), nRoom) << p.text;
        }
    }
}

// ---- The finish-line table of a network game ----

// The finish line's table is built from the players who have finished, in their order, and
// drawn with its heading, the times and the stage's name.
TEST_F(ResultsScreenTest, TheFinishLineTableShowsThoseWhoHaveFinished)
{
    gboNetworkGame = TRUE;
    gaData[GD_GAME_TYPE] = 1;
    for (int s = 0; s < 3; ++s)
    {
        uint8_t* pRemote = &gaData[GD_REMOTE_PLAYERS + kPlayerSize * s];
        std::snprintf(reinterpret_cast<char*>(pRemote + PI_NAME), PLAYER_NAME_SIZE, "R%d", s);
        pRemote[PI_IN_GAME] = 1;
        gaNetRemoteCar[s].uFinishTime = 4000u + 1000u * (2 - s);
        gaNetRemoteCar[s].boFinished = s != 1 ? TRUE : FALSE;
    }
    gaPlayerFinishTime[0] = 5500;
    ResultsScreen_SetPrinterForTests(RecordPrint);
    output += CaptureOutput([] { EndStage_DrawResultsFrame(); });
    ResultsScreen_SetPrinterForTests(nullptr);
    EXPECT_TRUE(WasPrinted(DkGetText(185)));
    EXPECT_TRUE(WasPrinted(Frontend_GetStageName(2, 3)));
    const char* const aszOrder[] = {"R2", "CLARA", "R0"};
    const char* const aszTimes[] = {"00:40.00", "00:55.00", "01:00.00"};
    for (int r = 0; r < 3; ++r)
    {
        ASSERT_EQ(PrintsOf(aszOrder[r]).size(), 1u) << r;
        EXPECT_EQ(PrintsOf(aszOrder[r])[0].y, 138 + 37 * r) << r;
        EXPECT_EQ(PrintsOf(aszTimes[r])[0].y, 138 + 37 * r) << r;
    }
    // The local player in the highlight colour as it stands (not stepped by this drawing).
    EXPECT_EQ(PrintsOf("CLARA")[0].colour, (Colour{247, 197, 39, 255}));
    EXPECT_EQ(PrintsOf("R2")[0].colour, kWhite);
    EXPECT_FALSE(WasPrinted("R1"));
}

// The tick on the timer thread changes who has finished, their times and their names together
// while this thread draws the finish line frame after frame: every row drawn shows a name with
// its own time, never one of a half-changed player (and under ThreadSanitizer no access of the
// two threads races).
std::atomic<int> gnFinishTicks{0};
constexpr int kFinishTicks = 200;

int FinishTick()
{
    const int n = gnFinishTicks++;
    if (n >= kFinishTicks)
        return 0;
    for (int s = 0; s < 3; ++s)
    {
        const int nTime = 1000 + (n * 7 + s * 13) % 300;
        uint8_t* pRemote = GameData_GetRemotePlayerForWrite(s);
        std::snprintf(reinterpret_cast<char*>(pRemote + PI_NAME), PLAYER_NAME_SIZE, "T%d", nTime);
        gaNetRemoteCar[s].uFinishTime = static_cast<uint32_t>(nTime) * 100u;
        gaNetRemoteCar[s].boFinished = (n + s) % 3 != 0 ? TRUE : FALSE;
    }
    return 0;
}

TEST_F(ResultsScreenTest, TheFinishLineIsBuiltWhileTheTickIsKeptOut)
{
    gboNetworkGame = TRUE;
    gaData[GD_GAME_TYPE] = 1;
    for (int s = 0; s < 3; ++s)
        gaData[GD_REMOTE_PLAYERS + kPlayerSize * s + PI_IN_GAME] = 1;
    gaPlayerFinishTime[0] = 999999;
    gnFinishTicks = 0;
    FinishTick();
    ResultsScreen_SetPrinterForTests(RecordPrint);
    int nFrames = 0, nBad = 0;
    std::string bad;
    output += CaptureOutput(
        [&]
        {
            ASSERT_TRUE(DkStartTimerProcedure(2, FinishTick, 500));
            while (gnFinishTicks < kFinishTicks)
            {
                gPrinted.clear();
                EndStage_DrawResultsFrame();
                ++nFrames;
                // Each remote row's name is "T" and its time in seconds.
                for (size_t i = 0; i + 2 < gPrinted.size(); ++i)
                    if (gPrinted[i + 1].text.size() > 1 && gPrinted[i + 1].text[0] == 'T')
                    {
                        const int nSeconds = std::stoi(gPrinted[i + 1].text.substr(1));
                        char szWant[24];
                        std::snprintf(szWant, sizeof szWant, "%.2d:%.2d.00", nSeconds / 60,
                                      nSeconds % 60);
                        if (gPrinted[i + 2].text != szWant && nBad++ == 0)
                            bad = gPrinted[i + 1].text + " " + gPrinted[i + 2].text;
                    }
            }
            DkStopTimerProcedure();
        });
    ResultsScreen_SetPrinterForTests(nullptr);
    EXPECT_GT(nFrames, 0);
    EXPECT_EQ(nBad, 0) << "of " << nFrames << " frames, the first: " << bad;
    EXPECT_EQ(CountReports(output), 0) << output;
}

// ---- Golden frames ----

// The screens as the player sees them at 640x480 over the fixed background with the field above
// at the highlight's first phase; the stage's table also at 320x240.
TEST_F(ResultsScreenTest, GoldenFrames)
{
    struct Shot
    {
        const char* pszName;
        int nScreen;
        std::function<void(EndStageFrame&)> set;
    };
    const Shot aShots[] = {
        {"stage_times", ENDSTAGE_STAGE_TIMES, [](EndStageFrame&) {}},
        {"stage_against_record", ENDSTAGE_STAGE_TIMES,
         [&](EndStageFrame&)
         {
             gaData[GD_GAME_TYPE] = kMode2;
             gnRecordComparisonRows = 2;
             for (int c = 0; c < 2; ++c)
             {
                 RecordRow& row = gaRecordComparison[c];
                 std::snprintf(row.szName, sizeof row.szName, "%s", c == 0 ? "DEZOR" : "");
                 for (int k = 0; k < RESULT_SPLITS; ++k)
                     row.auSplit[k] = static_cast<uint32_t>(3900 * (k + 1) + 45 * k * c);
                 row.uTotal = 31250u + 455u * c;
             }
         }},
        {"rally_standings", ENDSTAGE_RALLY_STANDINGS,
         [](EndStageFrame& f)
         {
             f.nFirstRow = 1;
             f.nScrollDrawn = -37 + 12;
         }},
        {"championship", ENDSTAGE_CHAMPIONSHIP_STANDINGS, [](EndStageFrame&) {}},
        {"options", ENDSTAGE_OPTIONS,
         [](EndStageFrame& f)
         {
             f.auOptionItems[0] = ENDSTAGE_ITEM_RESTART;
             f.auOptionItems[1] = ENDSTAGE_ITEM_CONTINUE;
             f.auOptionItems[2] = ENDSTAGE_ITEM_QUIT;
             f.uOptionByte = 0x13;
         }},
        {"super_special", ENDSTAGE_SUPER_SPECIAL,
         [](EndStageFrame&) { SuperSpecial_SetForTests(TRUE); }},
        {"out_of_game", ENDSTAGE_OUT_OF_GAME, [](EndStageFrame&) {}},
        {"stage_record", ENDSTAGE_STAGE_RECORD,
         [](EndStageFrame& f) { std::snprintf(f.aCode[0].sz, 16, "%s", "4071529936"); }},
        {"rally_record", ENDSTAGE_RALLY_RECORD,
         [](EndStageFrame& f)
         {
             f.anRallyRecord[0] = 1;
             std::snprintf(f.aCode[1].sz, 16, "%s", "88213077461");
         }},
        {"championship_record", ENDSTAGE_CHAMPIONSHIP_RECORD,
         [](EndStageFrame& f)
         {
             f.nChampionshipPosition = 0;
             std::snprintf(f.aCode[2].sz, 16, "%s", "5520981");
         }},
        {"stage_entry", ENDSTAGE_STAGE_ENTRY,
         [&](EndStageFrame& f)
         {
             gaData[kEntryCodeByte] = 2345 & 0xFF;
             gaData[kEntryCodeByte + 1] = 2345 >> 8;
             std::snprintf(f.aCode[3].sz, 16, "%s", "310775922");
         }},
        {"rally_entry", ENDSTAGE_RALLY_ENTRY,
         [&](EndStageFrame& f)
         {
             gaData[kEntryCodeByte] = 4567 & 0xFF;
             gaData[kEntryCodeByte + 1] = 4567 >> 8;
             std::snprintf(f.aCode[4].sz, 16, "%s", "1298845");
         }},
        {"championship_entry", ENDSTAGE_CHAMPIONSHIP_ENTRY,
         [&](EndStageFrame& f)
         {
             gaData[kEntryCodeByte] = 7890 & 0xFF;
             gaData[kEntryCodeByte + 1] = 7890 >> 8;
             std::snprintf(f.aCode[5].sz, 16, "%s", "66004128");
         }},
        {"bonus", ENDSTAGE_BONUS_UNLOCKED,
         [&](EndStageFrame&) { gaData[GD_STAGE_SELECTION] = 3 | 6 << 4; }},
        {"turn_time", ENDSTAGE_TURN_TIME,
         [](EndStageFrame&)
         {
             gnGameType = kAlternating;
             gnCurrentPlayer = 1;
             gauStageTimes[kSecondEntrant] = 30911;
         }},
        {"championship_complete", ENDSTAGE_CHAMPIONSHIP_COMPLETE,
         [&](EndStageFrame&)
         {
             gaData[GD_STAGE_SELECTION] = 7 | 5 << 4;
             gnPlayerPlace[0] = 1;
         }},
        {"next_rally", ENDSTAGE_NEXT_RALLY, [](EndStageFrame&) {}},
        {"chat_host", ENDSTAGE_NET_CHAT_HOST,
         [&](EndStageFrame& f)
         {
             gaData[GD_GAME_TYPE] = kMode2;
             gChat = {{"CLARA: good stage", 0},
                      {"BORIS: the ford got me", 1},
                      {"CLARA: try the next one", 0},
                      {"BORIS: go on then", 1}};
             gChatInput = "READY";
             f.boPanelShown = TRUE;
             f.uChatCursor = ENDSTAGE_ROW_RALLY;
             f.nNextRally = 4;
             f.nNextStage = 2;
             f.boHost = TRUE;
         }},
    };
    for (const Shot& shot : aShots)
    {
        SCOPED_TRACE(shot.pszName);
        SetField();
        gnGameType = 0;
        gnCurrentPlayer = 0;
        gChat.clear();
        gChatInput.clear();
        ClearSuperSpecial();
        ResultsScreen_ResetForTests();
        EndStage_LoadLogos();
        ResultsScreen_ComputeLayout(640, 480);
        EndStageFrame frame = Frame(shot.nScreen);
        shot.set(frame);
        ExpectGoldenRgb(Picture(frame), 640, 480, DEZOR_GAME_GOLDEN_DIR,
                        std::string("resultscr_") + shot.pszName);
    }
    ClearSuperSpecial();
    gnGameType = 0;
    gnCurrentPlayer = 0;
    SetField();
    ASSERT_NO_FATAL_FAILURE(Open(320, 240));
    ExpectGoldenRgb(Picture(Frame(ENDSTAGE_STAGE_TIMES)), 320, 240, DEZOR_GAME_GOLDEN_DIR,
                    "resultscr_stage_times_320");
}

// ---- Over the scene ----

// The race display draws the screens over the scene of the demo stage: what the screens queue
// before the frame is drawn after the scene, the bands black, the backdrop darkening the scene
// and the heading over it.
class ResultsOverSceneTest : public DemoStageScreenTest
{
};

TEST_F(ResultsOverSceneTest, TheScreensLieOverTheRenderedScene)
{
    LoadDemoStage({640, 480, 2}, 1, GAME_STATE_END_STAGE);
    ResultsScreen_ResetForTests();
    ResultsScreen_ComputeLayout(640, 480);
    output += CaptureOutput([] { EndStage_LoadLogos(); });
    const auto frame = [&](bool boResults)
    {
        output += CaptureOutput(
            [&]
            {
                Disp_TakeFrameSnapshot(0);
                DkSetDrawingFrame(1);
                if (boResults)
                {
                    EndStageFrame f = Frame(ENDSTAGE_STAGE_TIMES);
                    f.uTableRows = 8;
                    EndStage_SetFrameForTests(f);
                    ResultsScreen_Draw();
                }
                Disp_RenderFrame(FALSE, FALSE, FALSE);
            });
        return stage::BackRgb();
    };
    const std::vector<uint8_t> scene = frame(false);
    const std::vector<uint8_t> shown = frame(true);
    const auto at = [](const std::vector<uint8_t>& rgb, int x, int y)
    {
        const size_t i = (static_cast<size_t>(y) * 640 + x) * 3;
        return std::array<int, 3>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    // Rows in the bands clear of any text: black across.
    for (int y : {4, 476})
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(at(shown, x, y), (std::array<int, 3>{0, 0, 0})) << x << ", " << y;
    // Between them the lit scene darkened, but for the texts and logos over it; the heading gold.
    int nLit = 0, nDarker = 0, nGold = 0;
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 3)
        {
            const auto a = at(scene, x, y), b = at(shown, x, y);
            const int nScene = a[0] + a[1] + a[2], nShown = b[0] + b[1] + b[2];
            if (y >= 56 && y < 448 && nScene > 60)
            {
                ++nLit;
                if (nShown < nScene * 3 / 4)
                    ++nDarker;
            }
            if (b[0] > 200 && b[1] > 150 && b[2] < 90)
                ++nGold;
        }
    EXPECT_GT(nLit, 1000) << "the scene is drawn";
    EXPECT_GT(nDarker, nLit * 3 / 4) << "the backdrop darkens the scene";
    EXPECT_GT(nGold, 0) << "the heading in gold";
}

} // namespace
