// The demo installation's texts where the game prints them, read through the game's own reader
// in every language at 640x480 and 320x240: the loading screen's caption, drawn in the loading
// fonts for every stage, the bonus stages, the super special stage and every lesson of the
// rally school, stays on the screen; the lines printed across the middle of the screen fit
// its width in the font that prints them; the loading screen at 640x480 as a golden frame.
#include <algorithm>
#include <cstdio>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_surf.h"
#include "game/data/gamedata.h"
#include "game/race/gameflow.h"
#include "game/race/loading.h"
#include "game/race/superspecial.h"
#include "platform/reg/reg.h"
#include "tests/support/engine_test.h"
#include "tests/support/golden.h"
#include "tools/bench/stage_frame.h"
#include "tests/support/demo_install.h"
#include "tools/datakit/install.h"

namespace
{

std::array<uint8_t, DK_GAME_DATA_SIZE> gaCaptionGameData{};
std::atomic<int32_t>& gboCaptionSchool = gboRallySchool;

struct Caption
{
    std::string name;
    uint8_t uSelection; // country in the low nibble, stage index in the high one
    uint8_t uGameType;  // 0x40: a bonus stage
    BOOL boSuperSpecial;
    BOOL boSchool;
    uint8_t uSchool; // level in bits 3-4, lesson in bits 5-7
};

std::vector<Caption> Captions()
{
    std::vector<Caption> captions;
    for (int country = 0; country < 8; ++country)
        for (int stage = 0; stage < 7; ++stage)
            captions.push_back(
                {"country " + std::to_string(country) + " stage " + std::to_string(stage + 1),
                 static_cast<uint8_t>(stage << 4 | country), 0, FALSE, FALSE, 0});
    captions.push_back({"super special", 6 << 4, 0, TRUE, FALSE, 0});
    for (int stage = 0; stage < 4; ++stage)
        captions.push_back({"bonus stage " + std::to_string(stage + 1),
                            static_cast<uint8_t>(stage << 4 | 8), 0x40, FALSE, FALSE, 0});
    for (int level = 0; level < 3; ++level)
        for (int lesson = 0; lesson < level + 3; ++lesson)
            captions.push_back(
                {"school level " + std::to_string(level) + " lesson " + std::to_string(lesson), 0,
                 0, FALSE, TRUE, static_cast<uint8_t>(lesson << 5 | level << 3)});
    return captions;
}

class DemoTextsTest : public LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        output += CaptureOutput([&] { InstallDemoCopy(env.Root()); });
        RegReload();
        gaCaptionGameData.fill(0);
        gboCaptionSchool = FALSE;
    }
    void TearDown() override
    {
        SuperSpecial_SetForTests(FALSE);
        output += CaptureOutput([] { stage::CloseDisplay(); });
        DkResetDataPathsForTests();
        LoggedTest::TearDown();
    }
    // The display as the stage's set-up has it while the loading screen shows (no 3D yet),
    // and the demo's loading fonts for its size (and the results' title font, which is not
    // written for every size).
    void Open(int nWidth, int nHeight, bool boResultTitle = true)
    {
        OpenDisplay(nWidth, nHeight);
        output += CaptureOutput(
            [&]
            {
                DkInitialiseFonts(3);
                const std::string fonts = "NZ\\FONT\\" + std::to_string(nWidth) + "\\";
                EXPECT_TRUE(DkCreateAndLoadFont(&pTitle, (fonts + "Title.fon").c_str()));
                EXPECT_TRUE(DkCreateAndLoadFont(&pData, (fonts + "Data.fon").c_str()));
                // The results' title font, which the start, the demo and the roll print in.
                const std::string result = "fonts\\" + std::to_string(nWidth) + "x" +
                                           std::to_string(nHeight) + "\\title.fon";
                if (boResultTitle)
                {
                    EXPECT_TRUE(DkCreateAndLoadFont(&pResultTitle, result.c_str()));
                }
            });
        ASSERT_NE(d2d, nullptr);
        ASSERT_EQ(d2d->nWidth, nWidth);
    }
    // The display alone, with the game data's record in place.
    void OpenDisplay(int nWidth, int nHeight)
    {
        output += CaptureOutput([] { stage::CloseDisplay(); });
        stage::DisplayOptions options;
        options.width = nWidth;
        options.height = nHeight;
        std::string problem;
        output += CaptureOutput(
            [&]
            {
                ASSERT_TRUE(stage::PrepareDisplay(options, &problem)) << problem;
                DkInitialiseDisplay(nullptr, 0, "c:\\none.pal", DKID_16BIT, DKLF_AS_GIVEN);
                SetCDPathFromRegistry();
            });
        ASSERT_NE(d2d, nullptr);
        ASSERT_EQ(d2d->nWidth, nWidth);
        ASSERT_EQ(d2d->nHeight, nHeight);
        DK_ENTRIES entries{};
        GameData_UseRecordForTests(gaCaptionGameData.data());
        entries.IsRallySchool = GameData_IsRallySchool;
        DkRegisterEntries(&entries);
    }
    // Draws the caption on a black screen; the leftmost and rightmost columns holding any of
    // it (-1, -1 when nothing was drawn).
    std::array<int, 2> Draw(const Caption& caption)
    {
        gaCaptionGameData[GD_STAGE_SELECTION] = caption.uSelection;
        gaCaptionGameData[GD_GAME_TYPE] = caption.uGameType;
        gaCaptionGameData[GD_SCHOOL_SELECTION] = caption.uSchool;
        gboCaptionSchool = caption.boSchool;
        SuperSpecial_SetForTests(caption.boSuperSpecial);
        DkClearSurface(&d2d->BackSurface);
        output += CaptureOutput([&] { Loading_DrawStageCaption(pTitle, pData, 1 << 16); });
        const std::vector<uint8_t> rgb = stage::BackRgb();
        const int nWidth = d2d->nWidth;
        std::array<int, 2> extent = {-1, -1};
        for (size_t at = 0; at + 2 < rgb.size(); at += 3)
            if (rgb[at] != 0 || rgb[at + 1] != 0 || rgb[at + 2] != 0)
            {
                const int x = static_cast<int>(at / 3 % nWidth);
                extent[0] = extent[0] < 0 ? x : std::min(extent[0], x);
                extent[1] = std::max(extent[1], x);
            }
        return extent;
    }

    DK_FONT* pTitle = nullptr;
    DK_FONT* pData = nullptr;
    DK_FONT* pResultTitle = nullptr;
    std::string output;
};

TEST_F(DemoTextsTest, EveryCaptionStaysOnTheScreenInEveryLanguage)
{
    const std::vector<Caption> captions = Captions();
    for (const auto& [nWidth, nHeight] : {std::pair{640, 480}, std::pair{320, 240}})
    {
        Open(nWidth, nHeight);
        for (uint8_t language = 0; language < datakit::kLanguageCount; ++language)
        {
            gaCaptionGameData[GD_LANGUAGE] = language;
            output += CaptureOutput([] { ASSERT_TRUE(LoadLanguageText()); });
            for (const Caption& caption : captions)
            {
                SCOPED_TRACE(testing::Message()
                             << nWidth << "x" << nHeight << " " << datakit::kLanguageFiles[language]
                             << " " << caption.name);
                const std::array<int, 2> extent = Draw(caption);
                ASSERT_GE(extent[1], 0) << "nothing drawn";
                // A line running off the screen is cut at its edge: the outermost columns
                // stay clear.
                EXPECT_GE(extent[0], 2) << "left edge";
                EXPECT_LT(extent[1], nWidth - 2) << "right edge";
            }
        }
    }
}

// The loading screen's caption on every screen size and in every language, in the loading fonts:
// the title's rows keep clear of the separator line's row and of the bar's rows (a title struck
// through by the line, or half under the bar, cannot be read), and the whole bar underlines it.
TEST_F(DemoTextsTest, TheTitleStandsClearOfTheLineAndTheBar)
{
    for (const auto& [nWidth, nHeight] :
         {std::pair{320, 240}, std::pair{512, 384}, std::pair{640, 480}, std::pair{800, 600}})
    {
        Open(nWidth, nHeight, false);
        if (HasFatalFailure())
            return;
        DK_RECT bar{}, line{};
        Loading_GetBarLayout(nWidth, nHeight, 26, &bar, &line);
        const auto row = [nHeight = nHeight](int nThousandths) {
            return static_cast<int>(
                (static_cast<int64_t>(1 << 16) * nThousandths / 1000 * nHeight) >> 16);
        };
        // The title's rows are those above the data's first line.
        const int nData = row(488);
        for (uint8_t language = 0; language < datakit::kLanguageCount; ++language)
        {
            gaCaptionGameData[GD_LANGUAGE] = language;
            output += CaptureOutput([] { ASSERT_TRUE(LoadLanguageText()); });
            SCOPED_TRACE(testing::Message()
                         << nWidth << "x" << nHeight << " " << datakit::kLanguageFiles[language]);
            Draw(Caption{"New Zealand's first stage", 0, 0, FALSE, FALSE, 0});
            const std::vector<uint8_t> rgb = stage::BackRgb();
            std::vector<bool> inked(nData, false);
            int nRight = -1;
            for (int y = 0; y < nData; ++y)
                for (int x = 0; x < nWidth; ++x)
                {
                    const size_t at = (static_cast<size_t>(y) * nWidth + x) * 3;
                    if (rgb[at] == 0 && rgb[at + 1] == 0 && rgb[at + 2] == 0)
                        continue;
                    inked[y] = true;
                    nRight = std::max(nRight, x);
                }
            ASSERT_GE(nRight, 0) << "nothing drawn";
            EXPECT_FALSE(inked[line.y]) << "the line's row " << line.y << " runs through the title";
            for (int y = bar.y; y < std::min<int>(bar.y + bar.h, nData); ++y)
                EXPECT_FALSE(inked[y]) << "the title meets the bar in row " << y;
            EXPECT_LT(nRight, bar.x + bar.w) << "the title runs past the full bar";
        }
    }
}

TEST_F(DemoTextsTest, TheLinesAcrossTheScreenFitItsWidth)
{
    // Centred at half the width in the results' title font: the wait before the lights (45, or
    // 302 and 308 in a network race), the demo's prompt (59) and the message roll's lines.
    const std::vector<std::vector<int>> lines = {{45},       {302}, {308}, {59},  {119}, {293},
                                                 {294, 295}, {296}, {297}, {300}, {317}};
    for (const auto& [nWidth, nHeight] : {std::pair{640, 480}, std::pair{320, 240}})
    {
        Open(nWidth, nHeight);
        for (uint8_t language = 0; language < datakit::kLanguageCount; ++language)
        {
            gaCaptionGameData[GD_LANGUAGE] = language;
            output += CaptureOutput([] { ASSERT_TRUE(LoadLanguageText()); });
            for (const std::vector<int>& ids : lines)
            {
                std::string line;
                for (int id : ids)
                    line += DkGetText(id);
                SCOPED_TRACE(testing::Message()
                             << nWidth << "x" << nHeight << " " << datakit::kLanguageFiles[language]
                             << " text " << ids[0] << " \"" << line << "\"");
                // A line as wide as the screen is broken into two.
                EXPECT_LT(DkStringLength(line.c_str(), pResultTitle), nWidth);
            }
        }
    }
}

// New Zealand's first stage's loading screen on each screen size, as the game shows it half way
// through its loading: the picture of a gravel road between hills stretched over the whole
// screen, and on its dark panel (from 53% across and 36% down to 98.5% and 78%) the caption in
// the loading fonts and the bar. No pixel stays black; on the panel every pixel is the panel's,
// its gold edge's or the caption's and the bar's (a picture drawn at its own size leaves black
// beside it on a larger screen and the panel short of the caption). 640x480 as a golden frame.
TEST_F(DemoTextsTest, TheLoadingScreenShowsItsCaptionOnItsPanel)
{
    struct Screen
    {
        int nWidth, nHeight;
        uint8_t uSizeIndex; // the game data's screen size, which picks the loading fonts
    };
    const Screen screens[] = {{320, 240, 0}, {512, 384, 1}, {640, 480, 2}, {800, 600, 3}};
    for (const Screen& screen : screens)
    {
        const int w = screen.nWidth, h = screen.nHeight;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        OpenDisplay(w, h);
        if (HasFatalFailure())
            return;
        // The stage's own fonts.
        output += CaptureOutput([] { DkInitialiseFonts(2); });
        output += CaptureOutput([] { ASSERT_TRUE(LoadLanguageText()); });
        gaCaptionGameData[GD_STAGE_SELECTION] = 0;
        gaCaptionGameData[GD_SCREEN_SIZE] = screen.uSizeIndex;
        Loading_BuildGameRoot();
        char path[STAGE_PATH_LENGTH];
        std::snprintf(path, sizeof path, "%sNZ\\1\\NZ1", gszGameRoot);
        DkClearSurface(&d2d->BackSurface);
        output += CaptureOutput(
            [&]
            {
                Loading_Init(path, 26);
                for (int i = 0; i < 13; ++i)
                    Loading_Step();
            });
        ASSERT_TRUE(Loading_IsShown()) << output;
        const std::vector<uint8_t> rgb = stage::BackRgb();
        ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3);
        // The caption's white and gold and the bar's gold; the panel's dark blue.
        const auto bright = [&](size_t at)
        {
            const int r = rgb[at], g = rgb[at + 1], b = rgb[at + 2];
            return (std::min({r, g}) >= 200 && b >= 200) || (r >= 200 && g >= 150 && b <= 80);
        };
        const auto panel = [&](size_t at)
        {
            return std::abs(rgb[at] - 14) <= 12 && std::abs(rgb[at + 1] - 20) <= 12 &&
                   std::abs(rgb[at + 2] - 34) <= 12;
        };
        int nBlack = 0, nCaption = 0, nOther = 0, nPanel = 0;
        // The panel's inside, a pixel or two in from its edges.
        const int left = w * 535 / 1000 + 2, right = w * 985 / 1000 - 2;
        const int top = h * 365 / 1000 + 2, bottom = h * 78 / 100 - 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const size_t at = (static_cast<size_t>(y) * w + x) * 3;
                // Where a picture not stretched to the screen leaves the clear colour: its last
                // row and column, and past its own 640x480 on a larger screen. (The painted
                // picture, and the caption's lines across the panel's rows, may hold black of
                // their own elsewhere.)
                const bool boPanelRows = y >= top - 4 && y < bottom + 4;
                const bool boEdge =
                    x == w - 1 || y == h - 1 || ((x >= 640 || y >= 480) && !boPanelRows);
                if (boEdge && rgb[at] == 0 && rgb[at + 1] == 0 && rgb[at + 2] == 0)
                    ++nBlack;
                if (x < left || x >= right || y < top || y >= bottom)
                    continue;
                ++nPanel;
                if (bright(at))
                    ++nCaption;
                else if (!panel(at))
                    ++nOther;
            }
        EXPECT_EQ(nBlack, 0) << "pixels the picture left black";
        EXPECT_GE(nCaption * 20, nPanel) << nCaption << " of the panel's " << nPanel << " pixels";
        EXPECT_LE(nOther * 100, nPanel)
            << nOther << " of the panel's " << nPanel << " pixels are neither it nor the caption";
        if (w == 640)
            ExpectGoldenRgb(rgb, 640, 480, DEZOR_GAME_GOLDEN_DIR, "loading_screen_640");
        output += CaptureOutput([] { Loading_EndScreen(); });
    }
}

} // namespace
