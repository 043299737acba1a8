// The shared prompt and the byte-swap routine. The prompt prints through a recorder here, so
// that what it prints, where, and with which font and colour can be read back.

#include "engine/pc/display/dk_prompt.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/destruct.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/core/dk_timer.h"

namespace
{

// One recorded call to the printer, keeping every argument it was given. Tests compare the font,
// surface and colour by address, so a print is matched to the exact object the prompt was handed,
// not to equal contents.
struct Print
{
    int32_t x, y;
    std::string text;
    DK_FONT* font;
    DK_SURFACE* surface;
    const uint8_t* colour;
    int justification;
};
// Prints in call order, so index 0 is the first thing a render printed. Tests clear it after
// opening a prompt so that only the render's own prints are counted.
std::vector<Print> gPrints;

// The fonts module's printing, as the prompt sees it: each print is recorded and reports a
// width of 0x1000 for every character.
int32_t RecordPrint(int32_t xX, int32_t xY, const char* pszString, DK_FONT* pFont,
                    DK_SURFACE* pSurface, const uint8_t* pColour, int nJustification)
{
    // A null text is recorded as empty, so the push_back and size() below still work.
    std::string text = pszString != nullptr ? pszString : "";
    // Printing takes a while, as real printing does, so that ticks fall due in the middle.
    volatile unsigned sink = 0;
    // The volatile sink keeps the compiler from removing this busy loop. It makes each print slow
    // enough for a timer tick to land between the title and the choices.
    for (unsigned i = 0; i < 50000; ++i)
        sink = sink + i;
    gPrints.push_back({xX, xY, text, pFont, pSurface, pColour, nJustification});
    // Each print leaves the width of its own text here: "Quit the stage?" is 15 characters, so 15
    // * 0x1000. The render test expects Render to return the largest of its three prints' widths.
    gxTextWidestLine = static_cast<int32_t>(text.size()) * 0x1000;
    return xY + 0x1000;
}

// Short names for the menu input flags the tests pass. They are bits, so one call can carry
// several, as in kDown | kBack.
constexpr uint32_t kUp = DK_MENU_INPUT_4;
constexpr uint32_t kDown = DK_MENU_INPUT_8;
constexpr uint32_t kAccept = DK_MENU_INPUT_ACCEPT;
constexpr uint32_t kBack = DK_MENU_INPUT_BACK;

// Three distinct fonts, so a print's font pointer shows which of the box's fonts was used. The box
// holds pointers to the pointers below, so the prompt reaches a font through two levels.
DK_FONT gTitleFont, gChoiceFont, gHardware6Font;
DK_FONT* gpTitleFont = &gTitleFont;
DK_FONT* gpChoiceFont = &gChoiceFont;
DK_FONT* gpHardware6Font = &gHardware6Font;
// Only the addresses of these arrays are compared; their values just keep the three apart.
const uint8_t kTitleColour[4] = {1, 2, 3, 4};
const uint8_t kNormalColour[4] = {5, 6, 7, 8};
const uint8_t kHighlightColour[4] = {9, 10, 11, 12};

// One line per feedback call, as "<verb> <item text> <number>", for example "opened Yes 1".
std::vector<std::string> gFeedback;
void OnOpened(DK_MENU*, DK_MENU_ITEM* pItem, int32_t n)
{
    gFeedback.push_back(std::string("opened ") + pItem->pszText + " " + std::to_string(n));
}
void OnWentBack(DK_MENU*, DK_MENU_ITEM* pItem, int32_t n)
{
    gFeedback.push_back(std::string("went back ") + pItem->pszText + " " + std::to_string(n));
}
void OnMoved(DK_MENU*, DK_MENU_ITEM* pItem, int32_t n)
{
    gFeedback.push_back(std::string("moved ") + pItem->pszText + " " + std::to_string(n));
}
// Slots by position: moved, an unused one, opened, went back. The marker test replaces the third
// slot to catch the prompt's menu.
const DK_MENU_FEEDBACK kFeedback = {OnMoved, nullptr, OnOpened, OnWentBack};

// A complete two-choice box. Every id is -1, so the texts come from the strings;
// TextsComeFromTheirIds sets one id to show it takes over. The cases show that any non-zero
// nFirstByDefault (1 or 5) highlights the first choice and 0 highlights the second.
DK_PROMPT_BOX Description(int32_t nFirstByDefault)
{
    // Zero-initialised, so any field not set below is 0 or null.
    DK_PROMPT_BOX box = {};
    box.xTitleX = 0x8000;
    box.xTitleY = 0x4000;
    box.pszTitle = "Quit the stage?";
    box.nTitleId = -1;
    box.nTitleJustification = 0x22;
    box.xFirstX = 0x6000;
    box.xFirstY = 0x8000;
    box.pszFirst = "Yes";
    box.nFirstId = -1;
    box.nFirstJustification = 0x02;
    box.xSecondX = 0xA000;
    box.xSecondY = 0x8000;
    box.pszSecond = "No";
    box.nSecondId = -1;
    box.nSecondJustification = 0x03;
    box.ppTitleFont = &gpTitleFont;
    box.ppChoiceFont = &gpChoiceFont;
    box.ppHardware6ChoiceFont = &gpHardware6Font;
    box.pTitleColour = kTitleColour;
    box.pNormalColour = kNormalColour;
    box.pHighlightColour = kHighlightColour;
    box.pFeedback = &kFeedback;
    box.nFirstByDefault = nFirstByDefault;
    return box;
}

class DkPromptBoxTest : public testing::Test
{
protected:
    // The menu state is reset before the recorder is installed, so no prompt from an earlier test
    // is still open.
    void SetUp() override
    {
        DkMenu_Reset();
        DkPromptBox_SetPrinter(RecordPrint);
        gPrints.clear();
        gFeedback.clear();
    }
    void TearDown() override
    {
        // Undoes what SetUp installed and the hardware type the render test changes, so later
        // tests start from type 0 with no recorder.
        DkPromptBox_SetPrinter(nullptr);
        DkSetHardwareType(0);
        DkMenu_Reset();
    }
};

// First of the suite, as no prompt has been opened yet.
TEST_F(DkPromptBoxTest, BeforeAPromptIsOpenedNothingIsDrawnOrChosen)
{
    // With nothing open, Render prints nothing and reports a widest line of 0.
    EXPECT_EQ(DkPromptBox_Render(), 0);
    EXPECT_TRUE(gPrints.empty());
    // Process reports 0, that is nothing chosen, for any input before a prompt is opened.
    EXPECT_EQ(DkPromptBox_Process(kAccept), 0);
    EXPECT_EQ(DkPromptBox_Process(kDown | kBack), 0);
}

TEST_F(DkPromptBoxTest, EitherChoiceIsTakenByAcceptAndBackTakesNone)
{
    // processed holds each Process result in turn, first holds IsFirstChoice after all the flags,
    // and feedback holds the callbacks' lines in order.
    struct Case
    {
        const char* what;
        int32_t firstByDefault;
        std::vector<uint32_t> flags;
        std::vector<int> processed;
        int first;
        std::vector<std::string> feedback;
    };
    // The moved callback's number is 1 when the highlight changed and 0 at the end stop ("moved No
    // 0"). Back returns 0 from Process yet reports "went back", and the highlighted choice stays.
    const Case cases[] = {
        {"the first by default, accepted at once", 5, {kAccept}, {1}, 1, {"opened Yes 1"}},
        {"the second by default, accepted at once", 0, {kAccept}, {1}, 0, {"opened No 1"}},
        {"down to the second", 1, {kDown, kAccept}, {0, 1}, 0, {"moved No 1", "opened No 1"}},
        {"up to the first", 0, {kUp, kAccept}, {0, 1}, 1, {"moved Yes 1", "opened Yes 1"}},
        {"the selection stops at the second", 0, {kDown}, {0}, 0, {"moved No 0"}},
        {"back chooses nothing and keeps the choice",
         0,
         {kBack, kBack},
         {0, 0},
         0,
         {"went back No 1", "went back No 1"}},
        {"and so does nothing at all", 1, {0}, {0}, 1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DK_PROMPT_BOX box = Description(c.firstByDefault);
        DkPromptBox_Open(&box);
        // Cleared after Open, so the expected feedback covers only what Process caused.
        gFeedback.clear();
        std::vector<int> processed;
        for (uint32_t uFlags : c.flags)
            processed.push_back(DkPromptBox_Process(uFlags));
        EXPECT_EQ(processed, c.processed);
        EXPECT_EQ(DkPromptBox_IsFirstChoice(), c.first);
        EXPECT_EQ(gFeedback, c.feedback);
    }
}

TEST_F(DkPromptBoxTest, BothChoicesAreSubmenuItemsWithTheMarker)
{
    // The prompt's menu is the one the feedback is given.
    static DK_MENU* pPromptMenu = nullptr;
    static const DK_MENU_FEEDBACK kCatch = {
        nullptr, nullptr, [](DK_MENU* pMenu, DK_MENU_ITEM*, int32_t) { pPromptMenu = pMenu; },
        nullptr};
    DK_PROMPT_BOX box = Description(1);
    box.pFeedback = &kCatch;
    DkPromptBox_Open(&box);
    // Accept with the first highlighted returns 1 and fires the opened slot, which records the
    // menu.
    ASSERT_EQ(DkPromptBox_Process(kAccept), 1);
    ASSERT_NE(pPromptMenu, nullptr);

    // The marker is the pointer value -2, never a real menu's address, so it can be told apart
    // from null and from any submenu.
    EXPECT_EQ(reinterpret_cast<intptr_t>(DK_PROMPT_CHOSEN), -2);
    EXPECT_EQ(pPromptMenu->nItemCount, 2);
    // Both choices are submenus pointing at the marker, so accepting either makes the menu code
    // return the marker instead of entering a real submenu.
    for (const DK_MENU_ITEM& item : {pPromptMenu->aItems[0], pPromptMenu->aItems[1]})
    {
        EXPECT_EQ(item.nType, DK_MENU_ITEM_SUBMENU);
        EXPECT_EQ(item.pSubmenu, DK_PROMPT_CHOSEN);
    }
    EXPECT_EQ(pPromptMenu->pParent, nullptr);
    EXPECT_EQ(pPromptMenu->pfnDraw, DkPromptBox_Draw);
    // Down and accept in one flag word move to the second item and accept it. IsFirstChoice then
    // reads 0, so it follows the menu's own selection.
    EXPECT_EQ(DkMenu_HandleInput(pPromptMenu, kDown | kAccept), DK_PROMPT_CHOSEN);
    EXPECT_EQ(DkPromptBox_IsFirstChoice(), 0);
    // With no parent menu, back has nowhere to go and yields null.
    EXPECT_EQ(DkMenu_HandleInput(pPromptMenu, kBack), nullptr);
}

TEST_F(DkPromptBoxTest, RenderPrintsTheTitleThenBothChoicesAndReturnsTheWidest)
{
    struct Case
    {
        const char* what;
        int hardwareType;
        int32_t firstByDefault;
        DK_FONT* firstFont;
        const uint8_t* firstColour;
        DK_FONT* secondFont;
        const uint8_t* secondColour;
    };
    // On hardware type 6 the choice that is not highlighted is printed in the hardware-6 font; the
    // highlighted one always uses the choice font. Types 0 and 2 use the choice font for both.
    const Case cases[] = {
        {"first highlighted", 0, 1, &gChoiceFont, kHighlightColour, &gChoiceFont, kNormalColour},
        {"second highlighted", 2, 0, &gChoiceFont, kNormalColour, &gChoiceFont, kHighlightColour},
        {"hardware 6: the other choice in its own font", 6, 1, &gChoiceFont, kHighlightColour,
         &gHardware6Font, kNormalColour},
        {"hardware 6, second highlighted", 6, 0, &gHardware6Font, kNormalColour, &gChoiceFont,
         kHighlightColour},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DkSetHardwareType(c.hardwareType);
        DK_PROMPT_BOX box = Description(c.firstByDefault);
        DkPromptBox_Open(&box);
        gPrints.clear();
        EXPECT_EQ(DkPromptBox_Render(), 15 * 0x1000) << "the title is the widest line";
        ASSERT_EQ(gPrints.size(), 3u);
        const Print& title = gPrints[0];
        EXPECT_EQ(title.text, "Quit the stage?");
        EXPECT_EQ(title.x, 0x8000);
        EXPECT_EQ(title.y, 0x4000);
        EXPECT_EQ(title.font, &gTitleFont);
        EXPECT_EQ(title.colour, kTitleColour);
        EXPECT_EQ(title.justification, 0x22);
        // Every print goes to the 2D back surface.
        EXPECT_EQ(title.surface, &d2d->BackSurface);
        const Print& first = gPrints[1];
        EXPECT_EQ(first.text, "Yes");
        EXPECT_EQ(first.x, 0x6000);
        EXPECT_EQ(first.justification, 0x02);
        EXPECT_EQ(first.font, c.firstFont);
        EXPECT_EQ(first.colour, c.firstColour);
        const Print& second = gPrints[2];
        EXPECT_EQ(second.text, "No");
        EXPECT_EQ(second.x, 0xA000);
        EXPECT_EQ(second.justification, 0x03);
        EXPECT_EQ(second.font, c.secondFont);
        EXPECT_EQ(second.colour, c.secondColour);
    }

    // A choice wider than the title sets the width.
    DK_PROMPT_BOX box = Description(1);
    // 18 characters, wider than the 15-character title, so Render returns 18 * 0x1000.
    box.pszSecond = "Not now, thank you";
    DkPromptBox_Open(&box);
    EXPECT_EQ(DkPromptBox_Render(), 18 * 0x1000);
    // Moving the highlight is seen by the next drawing.
    DkPromptBox_Process(kDown);
    gPrints.clear();
    DkPromptBox_Render();
    ASSERT_EQ(gPrints.size(), 3u);
    EXPECT_EQ(gPrints[1].colour, kNormalColour);
    EXPECT_EQ(gPrints[2].colour, kHighlightColour);
}

TEST_F(DkPromptBoxTest, TextsComeFromTheirIds)
{
    // Without a language table every id gives the fixed stand-in text.
    DK_PROMPT_BOX box = Description(1);
    // Id 3 replaces "Yes" while the other ids stay -1 and keep their strings.
    box.nFirstId = 3;
    // Open's message on stderr is captured only to keep it out of the test output; its content is
    // not checked.
    testing::internal::CaptureStderr();
    DkPromptBox_Open(&box);
    testing::internal::GetCapturedStderr();
    DkPromptBox_Render();
    ASSERT_EQ(gPrints.size(), 3u);
    EXPECT_EQ(gPrints[0].text, "Quit the stage?");
    EXPECT_EQ(gPrints[1].text, "INVALID TEXT STRING");
    EXPECT_EQ(gPrints[2].text, "No");
}

// A game tick on the timer thread opens one prompt after another and drives it while this
// thread draws: every drawing shows one whole prompt, never the title of one with the choices
// of the other.
DK_PROMPT_BOX gQuitBox, gRetryBox;
// Atomic, because the timer thread increments it while this thread reads it to know when to stop.
std::atomic<int> gnPromptTicks{0};

// Even ticks open the retry box and odd ones the quit box, so consecutive ticks always switch
// prompts. Ticks where n is a multiple of 3 send down and the others up.
int PromptTick()
{
    int n = gnPromptTicks++;
    DkPromptBox_Open(n % 2 == 0 ? &gRetryBox : &gQuitBox);
    DkPromptBox_Process(n % 3 == 0 ? kDown : kUp);
    return 0;
}

TEST_F(DkPromptBoxTest, APromptOpenedOnTheTimerThreadIsNeverDrawnHalfBuilt)
{
    // Globals, because PromptTick takes no arguments and must reach both boxes.
    gQuitBox = Description(1);
    gRetryBox = Description(0);
    gRetryBox.pszTitle = "Retry the stage from its start?";
    gRetryBox.pszFirst = "Again";
    gRetryBox.pszSecond = "Leave";
    // Opened before the timer starts, so renders that come before the first tick still find a
    // whole prompt.
    DkPromptBox_Open(&gQuitBox);
    gnPromptTicks = 0;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(DkStartTimerProcedure(5, PromptTick, 200));
    int bad = 0;
    // Each render's texts are joined with "|" and must equal exactly one of the two prompts. A mix
    // of titles and choices counts as bad.
    while (gnPromptTicks < 200)
    {
        gPrints.clear();
        DkPromptBox_Render();
        std::string seen;
        for (const Print& print : gPrints)
            seen += print.text + "|";
        if (seen != "Quit the stage?|Yes|No|" &&
            seen != "Retry the stage from its start?|Again|Leave|")
            ++bad;
    }
    // The timer is stopped before the destructors run, so no tick opens a prompt while they tear
    // the module down.
    DkStopTimerProcedure();
    DkCallAllDestructors();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bad, 0);
}

TEST(DkSwapBytesTest, ExchangesTheFirstBytesOnly)
{
    struct Case
    {
        int32_t length;
        std::string a, b; // after the swap
    };
    // Lengths 0 and -3 leave both buffers as they were. Length 1 exchanges only 'a' and 'U', and
    // length 6 exchanges everything before the guards.
    const Case cases[] = {
        {0, "abcdef", "UVWXYZ"}, {-3, "abcdef", "UVWXYZ"}, {1, "Ubcdef", "aVWXYZ"},
        {4, "UVWXef", "abcdYZ"}, {6, "UVWXYZ", "abcdef"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        // Guard bytes after the six show that nothing past the length is touched.
        char a[8] = "abcdef!";
        char b[8] = "UVWXYZ?";
        DkSwapBytes(a, b, c.length);
        EXPECT_EQ(std::string(a, 6), c.a);
        EXPECT_EQ(std::string(b, 6), c.b);
        EXPECT_EQ(a[6], '!');
        EXPECT_EQ(b[6], '?');
    }
    // A record swapped with itself stays as it was.
    char same[4] = "abc";
    // Both pointers name the same buffer, and swapping it with itself must leave "abc".
    DkSwapBytes(same, same, 3);
    EXPECT_STREQ(same, "abc");
}

} // namespace
