// The records tables of the options: the hi-score codes asked for the entries players set, and
// the three views. The views print through texture fonts (made after the 3D set-up), so every
// glyph waits in the polygon blit queue with its font, place and colour, and the lines printed
// are read back from there.

#include "frontend/recview.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/dk_heap.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pblit.h"
#include "frontend/fedraw.h"
#include "frontend/optpanels.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"
#include "game/data/cartable.h"
#include "game/hud/hiscore.h"
#include "tests/frontend/frontend_fixture.h"

// Checks how the records tables ask the hi-score code for codes and how their views, selector and
// time format show entries. Each Put overload packs an entry's fields into the bits the game keeps
// for that kind and marks the holder "PLAYER". Then RecordsView_MakeCodes runs for a table's menu,
// and the recorded HiScore calls and the stored code per cell are compared. RecordsViewTest must
// open the display and fonts before any view is drawn. Draw then reads the queued glyphs back as
// Printed lines, which Rows, Codes and Texts filter. RecordsMenuTest drives the same tables as
// front-end menus through DkMenu_Enter and DkMenu_HandleInput, and PrintTo lets gtest print a
// HiScoreCall in failure messages.
void PrintTo(const HiScoreCall& call, std::ostream* os)
{
    *os << "{key " << call.nKey << ", datum 0x" << std::hex << call.uDatum << ", extra 0x"
        << static_cast<int>(call.uExtra) << std::dec << "}";
}

namespace
{

using Colour = std::array<uint8_t, 4>;
// The colour the tests expect for headings, the arrows' neighbours and the row of an entry that
// has a code.
constexpr Colour kBright{0, 255, 0, 255};
// The colour the tests expect for rows of default records and for the code printed under an entry.
constexpr Colour kDim{0, 144, 96, 255};

// The text the code seam writes while the tests record it: a code as the real one looks.
constexpr char kCode[] = "4071123";

// The pan at rest with the views well inside the screen.
MenuPosition gPanPlace{0x7000, 0x6000};

// One printed line as the glyph queue holds it.
struct Printed
{
    // Index into gapFrontendFonts of the font whose texture the glyph came from, or -1 when no
    // font's texture matched.
    int nFont = -1;
    // The glyphs joined in queue order; a glyph whose source rectangle matches no glyph of its
    // font adds '?'.
    std::string text;
    // Destination of the line's first glyph; y is also what Rows groups by.
    int x = 0, y = 0;
    // The blit's four colour bytes, in the order the blit stores them.
    Colour colour{};
};
// Used in EXPECT messages so a failing line shows its font, text, place and colour together.
std::ostream& operator<<(std::ostream& os, const Printed& p)
{
    os << "{font " << p.nFont << " \"" << p.text << "\" at " << p.x << ", " << p.y << " colour";
    for (uint8_t c : p.colour)
        os << " " << static_cast<int>(c);
    return os << "}";
}

// The three records tables; each maps to one menu and one view function below.
enum class Kind
{
    Stage,
    Rally,
    Championship,
};
// Label for SCOPED_TRACE messages only.
const char* Name(Kind kind)
{
    return kind == Kind::Stage ? "stage" : kind == Kind::Rally ? "rally" : "championship";
}
// Menu A holds stage times, B rally times and C the championship, matching ViewOf.
DK_MENU* MenuOf(Kind kind)
{
    return kind == Kind::Stage   ? &gRecordsTableMenuA
           : kind == Kind::Rally ? &gRecordsTableMenuB
                                 : &gRecordsTableMenuC;
}
// The view drawn for a kind; called with the selector's value as its third argument.
RecordsViewFn ViewOf(Kind kind)
{
    return kind == Kind::Stage   ? RecordsView_DrawStageTimes
           : kind == Kind::Rally ? RecordsView_DrawRallyTimes
                                 : RecordsView_DrawChampionship;
}

// --- The entries, written as the game stores them

struct StageEntry
{
    // Indexes into pGameInfo->aStages.
    int nCountry, nStage;
    // Hundredths of a second; Put keeps only the low 16 bits, so 65535 is the largest time a stage
    // entry holds.
    uint32_t uTotal;
    // Car goes in bits 0-3, gearbox in bit 5 and the check value from bit 6 up, so check values up
    // to 63 stay below uOtherBits.
    int nCar, nGearbox, nCheck;
    uint16_t uOtherBits; // bits 12-15, which no field uses
};
// Builds the 16-bit flags as car | 0x10 | gearbox<<5 | check<<6 | other bits; for
// {2,3,65535,5,1,37,0} that is 5 + 0x10 + 0x20 + 0x940 = 0x975. Bit 4 is set on every entry
// written here.
void Put(const StageEntry& e)
{
    StageRecord& entry = pGameInfo->aStages[e.nCountry][e.nStage];
    // Seven bytes copy "PLAYER" with its terminator into the holder.
    std::memcpy(entry.szHolder, "PLAYER", 7);
    GameInfo_Put16(entry.aTotal, static_cast<uint16_t>(e.uTotal));
    GameInfo_Put16(entry.aFlags, static_cast<uint16_t>(e.nCar | 0x10 | e.nGearbox << 5 |
                                                       e.nCheck << 6 | e.uOtherBits));
}

struct RallyEntry
{
    // Indexes into pGameInfo->aRally.
    int nCountry, nPlace;
    // Hundredths in the low 19 bits of the value; Put does not mask it, so callers keep it at or
    // under 0x7FFFF.
    uint32_t uTotal;
    int nCar, nGearbox, nCheck;
    // Bit 31 of the packed value, set only to show that bit reaches no field.
    bool boBit31;
};
// Packs total | car<<19 | bit 23 | gearbox<<24 | check<<25 | optional bit 31. For
// {6,1,400000,13,0,63,false}: 0x61A80 + 0x680000 + 0x800000 + 0x7E000000 = 0x7EE61A80.
void Put(const RallyEntry& e)
{
    RallyRecord& entry = pGameInfo->aRally[e.nCountry][e.nPlace];
    std::memcpy(entry.szHolder, "PLAYER", 7);
    GameInfo_Put32(entry.aValue, e.uTotal | static_cast<uint32_t>(e.nCar) << 19 | 1u << 23 |
                                     static_cast<uint32_t>(e.nGearbox) << 24 |
                                     static_cast<uint32_t>(e.nCheck) << 25 |
                                     (e.boBit31 ? 1u << 31 : 0u));
}

struct ChampionshipEntry
{
    // Indexes into pGameInfo->aChampionship.
    int nDifficulty, nPlace;
    // Points take 7 bits, tie and car a nibble each, gearbox one bit and the check value six bits
    // from bit 1.
    int nPoints, nTie, nCar, nGearbox, nCheck;
    bool boBit7; // of the gearbox and check byte
};
// Points byte gets bit 7 set, the tie byte holds tie low and car high, the flags byte gearbox |
// check<<1. For {2,4,127,9,11,1,21,false}: points 0xFF, tie 0xB9, flags 0x2B.
void Put(const ChampionshipEntry& e)
{
    ChampionshipRecord& entry = pGameInfo->aChampionship[e.nDifficulty][e.nPlace];
    std::memcpy(entry.szHolder, "PLAYER", 7);
    entry.uPoints = static_cast<uint8_t>(e.nPoints | 0x80);
    entry.uTie = static_cast<uint8_t>(e.nTie | e.nCar << 4);
    entry.uFlags = static_cast<uint8_t>(e.nGearbox | e.nCheck << 1 | (e.boBit7 ? 0x80 : 0));
}

// Fixture for the views: opens the display, fonts and texts once per test and records hi-score
// calls so every made code reads kCode.
class RecordsViewTest : public FrontendTest
{
protected:
    void SetUp() override
    {
        FrontendTest::SetUp();
        // A failed base set-up leaves no display to open, so the rest is skipped.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(OpenDisplay());
        // From here every code request is logged and answered with kCode; tests that need the real
        // code reset this first.
        HiScore_StartRecordingForTests(kCode);
    }
    // Undoes SetUp's state in reverse: recording, drawing state and wipe, then the language texts,
    // then the base fixture.
    void TearDown() override
    {
        HiScore_ResetForTests();
        Frontend_ResetDrawingForTests();
        ScreenWipe_Reset();
        output += CaptureOutput([] { DkFreeLanguageText(); });
        FrontendTest::TearDown();
    }

    // The front end's display, its fonts as textures, its English texts, the pan at rest.
    void OpenDisplay()
    {
        // Set inside the captured lambda and checked after it, so a failure still prints the
        // captured output.
        BOOL boFontsMade = FALSE;
        output += CaptureOutput(
            [&]
            {
                Startup_SetPaths();
                // The order matters: the fonts are textures, so they are loaded only after
                // display, 3D, trig tables and poly blits exist.
                DkInitialiseDisplay(nullptr, 0, "ini\\loading.pal", DKID_16BIT, DKLF_HARDDRIVE);
                DkInit3D();
                DkInitialiseTrigTables();
                DkInitialisePolyBlits();
                DkInitialiseFonts(FRONTEND_FONT_COUNT);
                boFontsMade = Frontend_LoadFonts();
                void* pFile = DkMallocLoadFile("language\\english.txt", DKLF_CD);
                // A missing file leaves language empty, which the assertion below reports together
                // with the output.
                if (pFile == nullptr)
                    return;
                const char* pBytes = static_cast<const char*>(pFile);
                // Copies the file into the member vector before the heap block is freed; the
                // vector is what the language texts are built from.
                language.assign(pBytes, pBytes + DkGetLastFileSize());
                DkHeapFree(pFile);
            });
        ASSERT_TRUE(boFontsMade) << output;
        ASSERT_FALSE(language.empty()) << output;
        char* pImage = language.data();
        const uint32_t uSize = static_cast<uint32_t>(language.size());
        // One text block, the front-end strings, taken from the member's bytes; language 0 is then
        // selected.
        DkInitialiseLanguageText(1, datakit::kFrontEndStrings, &pImage, &uSize);
        DkSetLanguage(0);
        Frontend_ResetDrawingForTests();
        // A throwaway menu whose user value points at gPanPlace, so the wipe pans to that place.
        DK_MENU place{};
        place.pnUserValue = reinterpret_cast<int32_t*>(&gPanPlace);
        ScreenWipe_StartFromItem(nullptr, &place);
        // Runs the wipe until it is idle, at most 100 updates, so the pan rests where the views
        // are inside the screen.
        for (int n = 0; n < 100 && ScreenWipe_Update() != WIPE_IDLE; ++n)
        {
        }
    }

    // The lines a drawing printed.
    std::vector<Printed> Draw(const std::function<void()>& draw)
    {
        // Draws all three queues first, output captured, so the counts read below start from what
        // draw() queues.
        output += CaptureOutput(
            []
            {
                DkDrawPolyBlitQueue3();
                DkDrawPolyBlitQueue2();
                DkDrawPolyBlitQueue1();
            });
        draw();
        std::vector<Printed> lines;
        int nNextX = 0;
        // Reads queues 1 to 3 in turn, each in queue order; lines are built in that order.
        for (int o = 1; o <= 3; ++o)
            for (int i = 0; i < DkGetPolyBlitCount(o); ++i)
            {
                const DK_POLYBLIT* pBlit = DkGetPolyBlit(o, i);
                int nFont = -1;
                char c = '?';
                // A blit's font is the one sharing its texture; its character is the glyph whose
                // source rectangle equals the blit's. If two fonts shared a texture, the later one
                // would win.
                for (int f = 0; f < FRONTEND_FONT_COUNT; ++f)
                {
                    const DK_FONT* pFont = gapFrontendFonts[f];
                    if (pFont == nullptr || pFont->pTexture != pBlit->pTexture)
                        continue;
                    nFont = f;
                    for (int g = 0; g < pFont->uGlyphs; ++g)
                    {
                        const DK_RECT& r = pFont->pGlyphs[g].rect;
                        if (r.x == pBlit->source.x && r.y == pBlit->source.y &&
                            r.w == pBlit->source.w && r.h == pBlit->source.h)
                            c = static_cast<char>(pFont->pGlyphs[g].uCode);
                    }
                }
                const Colour colour{pBlit->colour[0], pBlit->colour[1], pBlit->colour[2],
                                    pBlit->colour[3]};
                const int x = pBlit->destination.x, y = pBlit->destination.y;
                // A new line starts on a change of font, row or colour, or when the glyph does not
                // begin where the last one ended plus spacing. With x 100, width 8 and spacing 1
                // the next glyph must be at 109; one at 115 starts a new line, so gaps split
                // words.
                if (lines.empty() || lines.back().nFont != nFont || lines.back().y != y ||
                    lines.back().colour != colour || x != nNextX)
                    lines.push_back(Printed{nFont, "", x, y, colour});
                lines.back().text += c;
                // An unknown font adds no spacing, so its glyphs join only when they touch.
                nNextX = x + pBlit->destination.w +
                         (nFont >= 0 ? gapFrontendFonts[nFont]->nHSpacing : 0);
            }
        return lines;
    }

    // A table's codes made, then its view drawn for the selector's value.
    std::vector<Printed> Show(Kind kind, int nValue)
    {
        // Codes are made first because the view prints the codes of the last table made.
        RecordsView_MakeCodes(MenuOf(kind));
        return Draw([&] { ViewOf(kind)(0, 0, nValue); });
    }

    // The view's rows: the lines of the rows' font by their pixel row, top to bottom.
    static std::map<int, std::vector<Printed>> Rows(const std::vector<Printed>& lines)
    {
        // The map is ordered by y, so begin() is the top row; only lines in the rows' font count.
        std::map<int, std::vector<Printed>> rows;
        for (const Printed& line : lines)
            if (line.nFont == FONT_RED_LCD)
                rows[line.y].push_back(line);
        return rows;
    }
    static std::vector<Printed> Codes(const std::vector<Printed>& lines)
    {
        // Only lines equal to kCode count, so a real code printed without the recording is not
        // found here.
        std::vector<Printed> codes;
        for (const Printed& line : lines)
            if (line.nFont == FONT_GR_INFO && line.text == kCode)
                codes.push_back(line);
        return codes;
    }
    static std::vector<std::string> Texts(const std::vector<Printed>& row)
    {
        std::vector<std::string> texts;
        for (const Printed& line : row)
            texts.push_back(line.text);
        return texts;
    }
    // Matches whole lines; a holder split by a gap would not match.
    static bool Contains(const std::vector<Printed>& row, const std::string& text)
    {
        const auto texts = Texts(row);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // The stage count is the low nibble of byte 1 of the country's word; the high nibble is kept.
    // With 0x35 and a count of 7 the byte becomes 0x37.
    static void SetStageCount(int nCountry, int nCount)
    {
        uint8_t& uWord = pGameInfo->aCountryWords[nCountry][1];
        uWord = static_cast<uint8_t>((uWord & 0xF0) | nCount);
    }

    // The language file's bytes, kept for the fixture's life and handed to
    // DkInitialiseLanguageText.
    std::vector<char> language;
};

// --- The codes asked for

TEST_F(RecordsViewTest, EachEntryAPlayerSetAsksForItsCodeWithTheEntryPacked)
{
    // Datum and extra worked by hand from the fields of each kind, over the fill 0x5A5A5A5A;
    // every datum byte then XORed with twice the check value.
    struct Case
    {
        // Which table the entry belongs to.
        Kind kind;
        // Writes the one player's entry for this case.
        std::function<void()> put;
        // The code cell where the entry's code must appear; rows and columns follow the entry's
        // first and second index.
        int nRow, nColumn;
        // The single call expected: key, packed datum and extra.
        HiScoreCall expected;
    };
    const Case cases[] = {
        // 65,535 = 10:55.35; country 2 stage 3, car 5, gearbox: 0x68F7568A ^ 0x4A4A4A4A.
        {Kind::Stage,
         [] {
             Put(StageEntry{2, 3, 65535, 5, 1, 37, 0});
         },
         2,
         3,
         {0, 0x22BD1CC0u, 0x94}},
        // Nothing in the time; car 15; the flags' top bits reach no field.
        {Kind::Stage,
         [] {
             Put(StageEntry{7, 6, 0, 15, 0, 0, 0xF000});
         },
         7,
         6,
         {0, 0x4000FDC0u, 0x00}},
        // 400,000 = 66:40.00, the minutes cut to 2; car 13: 0x580A1B82 ^ 0x7E7E7E7E.
        {Kind::Rally,
         [] {
             Put(RallyEntry{6, 1, 400000, 13, 0, 63, false});
         },
         6,
         1,
         {0, 0x267465FCu, 0xFD}},
        // 12,345 = 2:03.45, car 1, gearbox; bit 31 reaches no field.
        {Kind::Rally,
         [] {
             Put(RallyEntry{0, 4, 12345, 1, 1, 0, true});
         },
         0,
         4,
         {0, 0x5AD0E202u, 0x01}},
        // 127 points, tie 9, car 11, gearbox, difficulty 2: 0x5A5AFF3B ^ 0x2A2A2A2A.
        {Kind::Championship,
         [] {
             Put(ChampionshipEntry{2, 4, 127, 9, 11, 1, 21, false});
         },
         2,
         4,
         {0, 0x7070D511u, 0x56}},
        // Nothing but the check value 1; bit 7 of its byte reaches no field.
        {Kind::Championship,
         [] {
             Put(ChampionshipEntry{0, 0, 0, 0, 0, 0, 1, true});
         },
         0,
         0,
         {0, 0x585A0202u, 0x06}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << Name(c.kind) << " entry " << c.nRow << ", " << c.nColumn);
        // Defaults first, so the case's entry is the only one a player set.
        Records_SetDefaults(pGameInfo);
        c.put();
        // At each entry of the table, the same question again.
        for (int nEntry = 0; nEntry < 2; ++nEntry)
        {
            HiScore_StartRecordingForTests(kCode);
            RecordsView_MakeCodes(MenuOf(c.kind));
            // Exactly one call, so no default record asks for a code.
            EXPECT_EQ(HiScore_GetCallsForTests(), std::vector<HiScoreCall>{c.expected});
            // Every other cell must be empty, so codes do not leak between cells.
            for (int r = 0; r < RECORDS_CODE_ROWS; ++r)
                for (int k = 0; k < RECORDS_CODE_COLUMNS; ++k)
                    EXPECT_STREQ(RecordsView_GetCodeForTests(r, k),
                                 r == c.nRow && k == c.nColumn ? kCode : "")
                        << "code " << r << ", " << k;
        }
    }
}

TEST_F(RecordsViewTest, ATableAsksOnlyForItsOwnEntriesAndForgetsTheLastTablesCodes)
{
    // One entry in each table, so each table can be seen to ignore the other two.
    Put(StageEntry{1, 2, 3000, 0, 0, 5, 0});
    Put(RallyEntry{3, 0, 90000, 2, 0, 6, false});
    Put(ChampionshipEntry{1, 3, 40, 2, 3, 0, 7, false});
    struct Case
    {
        Kind kind;
        int nRow, nColumn;
        // Kind in bits 0-1, check value from bit 2: rally with check 6 gives 1 | 24 = 25.
        uint8_t uExtra; // the kind and the check value
    };
    // Stage comes last again, so the check after championship shows the stage code back and the
    // championship code gone.
    const Case cases[] = {
        {Kind::Stage, 1, 2, 0 | 5 << 2},
        {Kind::Rally, 3, 0, 1 | 6 << 2},
        {Kind::Championship, 1, 3, 2 | 7 << 2},
        {Kind::Stage, 1, 2, 0 | 5 << 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Name(c.kind));
        HiScore_StartRecordingForTests(kCode);
        RecordsView_MakeCodes(MenuOf(c.kind));
        const auto& calls = HiScore_GetCallsForTests();
        // Asserted so calls[0] below is in range.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].nKey, 0);
        EXPECT_EQ(calls[0].uExtra, c.uExtra);
        for (int r = 0; r < RECORDS_CODE_ROWS; ++r)
            for (int k = 0; k < RECORDS_CODE_COLUMNS; ++k)
                EXPECT_STREQ(RecordsView_GetCodeForTests(r, k),
                             r == c.nRow && k == c.nColumn ? kCode : "")
                    << "code " << r << ", " << k;
    }
    // A menu that is no records table asks nothing and leaves no code.
    HiScore_StartRecordingForTests(kCode);
    // The general records menu is no table; making codes for it clears the earlier stage code at
    // 1, 2.
    RecordsView_MakeCodes(&gRecordsMenu);
    EXPECT_TRUE(HiScore_GetCallsForTests().empty());
    EXPECT_STREQ(RecordsView_GetCodeForTests(1, 2), "");
}

TEST_F(RecordsViewTest, WithoutTheRecordingAnEntryShowsItsRealCodeAndItsRowBright)
{
    // Recording stops, so the hi-score code computes the real code instead of returning kCode.
    HiScore_ResetForTests();
    // 3,000 = 0:30.00 on country 0 stage 0, car 0, check value 5: datum 0x401E0000 ^ 0x0A0A0A0A,
    // extra 0x14; after the key texts 0xEA4C2BFB and 0x1F, checksum 0x7D; 0x1F7D = 8,061.
    Put(StageEntry{0, 0, 3000, 0, 0, 5, 0});
    // Country 0 is selected, the entry's own country.
    const auto lines = Show(Kind::Stage, 0);
    constexpr char kReal[] = "935068039316080";
    // The cell holds the computed code itself.
    EXPECT_STREQ(RecordsView_GetCodeForTests(0, 0), kReal);
    int nCodes = 0;
    for (const Printed& line : lines)
        if (line.text == kReal)
        {
            ++nCodes;
            EXPECT_EQ(line.nFont, FONT_GR_INFO) << line;
            EXPECT_EQ(line.colour, kDim) << line;
        }
    // The code is printed exactly once, in the info font and dim.
    EXPECT_EQ(nCodes, 1);
    // The entry's row bright, the default records' rows dim.
    const auto rows = Rows(lines);
    ASSERT_FALSE(rows.empty());
    for (const auto& [y, row] : rows)
        for (const Printed& line : row)
            EXPECT_EQ(line.colour, y == rows.begin()->first ? kBright : kDim) << line;
}

// --- The views

TEST_F(RecordsViewTest, TheDefaultRecordsShowNoCodeInTheDimmerColour)
{
    // Fixtures of the six default views.
    struct Case
    {
        Kind kind;
        // Country for stage and rally, difficulty for championship.
        int nValue;
        // Row count of the default records: 6 stages for country 0, 7 for country 7, 5 places
        // otherwise.
        size_t nRows;
    };
    const Case cases[] = {
        {Kind::Stage, 0, 6}, {Kind::Stage, 7, 7},        {Kind::Rally, 0, 5},
        {Kind::Rally, 7, 5}, {Kind::Championship, 0, 5}, {Kind::Championship, 2, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << Name(c.kind) << " " << c.nValue);
        const auto lines = Show(c.kind, c.nValue);
        // Defaults ask for no code at all.
        EXPECT_TRUE(HiScore_GetCallsForTests().empty());
        const auto rows = Rows(lines);
        ASSERT_EQ(rows.size(), c.nRows);
        for (const auto& [y, row] : rows)
        {
            // Every default row carries the default holder, so each row is a default record.
            EXPECT_TRUE(Contains(row, "DRAVIK")) << row.front();
            for (const Printed& line : row)
                EXPECT_EQ(line.colour, kDim) << line;
        }
        // The headings only, bright; no code.
        for (const Printed& line : lines)
            if (line.nFont == FONT_GR_INFO)
            {
                EXPECT_EQ(line.colour, kBright) << line;
            }
    }
}

TEST_F(RecordsViewTest, AnEntryWithACodeIsBrightWithItsCodeUnderIt)
{
    struct Case
    {
        Kind kind;
        int nValue;
        std::function<void()> put;
        int nRow;
        // Holder, car, then time, or tie and points for the championship.
        std::vector<std::string> texts; // besides the place or stage label
    };
    const Case cases[] = {
        {Kind::Stage,
         3,
         [] {
             // Country 3, stage 2, with the largest 16-bit time.
             Put(StageEntry{3, 2, 65535, 13, 0, 9, 0});
         },
         2,
         {"PLAYER", "ALCYNA", "10:55.35"}},
        {Kind::Rally,
         5,
         [] {
             // The largest 19-bit rally time.
             Put(RallyEntry{5, 4, 0x7FFFF, 0, 1, 9, false});
         },
         4,
         {"PLAYER", "VANTERA", "87:22.87"}},
        {Kind::Championship,
         1,
         [] {
             // Difficulty 1, first place, with tie 15 and points 127.
             Put(ChampionshipEntry{1, 0, 127, 15, 4, 0, 9, false});
         },
         0,
         {"PLAYER", "KV220", "15", "127"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Name(c.kind));
        Records_SetDefaults(pGameInfo);
        c.put();
        const auto lines = Show(c.kind, c.nValue);
        const auto rows = Rows(lines);
        // The entry's row must exist before it is indexed.
        ASSERT_GT(rows.size(), static_cast<size_t>(c.nRow));
        const auto codes = Codes(lines);
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].colour, kDim);
        // Counts rows top to bottom to find the entry's row.
        int nRow = 0;
        for (auto at = rows.begin(); at != rows.end(); ++at, ++nRow)
        {
            const auto& [y, row] = *at;
            const Colour expected = nRow == c.nRow ? kBright : kDim;
            for (const Printed& line : row)
                EXPECT_EQ(line.colour, expected) << line;
            if (nRow != c.nRow)
                continue;
            auto texts = Texts(row);
            // One more line than expected texts: the place or stage label comes first and is
            // dropped.
            ASSERT_EQ(texts.size(), c.texts.size() + 1) << row.front();
            texts.erase(texts.begin());
            EXPECT_EQ(texts, c.texts);
            // The code stands under its row's text and its ink clear of the next row's. Each
            // glyph's dark edge takes the cell's outer rows (one in the row's font, two in the
            // code's), which sit in the gap between lines: the code's first row may share the
            // row's last, and the code's ink ends above the next row's edge.
            constexpr int kEdgeRows = 2;
            // The code starts no higher than the row's last pixel row, so it may share one edge
            // row but not overlap the text.
            EXPECT_GE(codes[0].y, y + gapFrontendFonts[FONT_RED_LCD]->nHeight - 1);
            const auto next = std::next(at);
            if (next != rows.end())
            {
                EXPECT_LE(codes[0].y + gapFrontendFonts[FONT_GR_INFO]->nHeight,
                          next->first + kEdgeRows);
            }
        }
    }
}

// Rows shown are the smaller of the nibble count and the country's stages, never more than the
// table holds.
TEST_F(RecordsViewTest, TheStageRowsStopAtTheCountrysStages)
{
    // The count is a nibble of the record, which may say up to 15; a country has 6 or 7 stages
    // and the table 7 entries a country.
    struct Case
    {
        int nCountry;
        int nCount;
        size_t nRows;
    };
    const Case cases[] = {
        {0, 4, 4}, {1, 7, 7}, {0, 7, 6}, {0, 15, 6}, {3, 15, 7}, {7, 8, 7}, {2, 0, 0}, {6, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "country " << c.nCountry << " count " << c.nCount);
        Records_SetDefaults(pGameInfo);
        SetStageCount(c.nCountry, c.nCount);
        // The next country's first entry is a player's: it must not show as a row of this one.
        Put(StageEntry{(c.nCountry + 1) % RALLY_COUNTRIES, 0, 3000, 0, 0, 5, 0});
        const auto lines = Show(Kind::Stage, c.nCountry);
        const auto rows = Rows(lines);
        EXPECT_EQ(rows.size(), c.nRows);
        // No code appears, so the neighbour's entry is neither shown nor drawn with a code.
        EXPECT_TRUE(Codes(lines).empty());
        for (const auto& [y, row] : rows)
            EXPECT_FALSE(Contains(row, "PLAYER")) << row.front();
    }
    // The rally and championship views always have five rows, whatever the stage count.
    for (int nCount : {0, 15})
    {
        // pGameInfo keeps the last case's records; only country 4's stage count changes here.
        SetStageCount(4, nCount);
        EXPECT_EQ(Rows(Show(Kind::Rally, 4)).size(), 5u);
        EXPECT_EQ(Rows(Show(Kind::Championship, 1)).size(), 5u);
    }
}

TEST_F(RecordsViewTest, HoldersStayWithinTheirBytesAndOnlyKnownCarsAreNamed)
{
    // Every holder fills its 12 bytes without an end; the bytes after it are printable.
    constexpr char kLong[RECORD_HOLDER_SIZE] = {'A', 'B', 'C', 'D', 'E', 'F',
                                                'G', 'H', 'I', 'J', 'K', 'L'};
    struct Case
    {
        Kind kind;
        int nCar;
        const char* pszCar; // null: no name
    };
    const Case cases[] = {
        {Kind::Stage, 0, "VANTERA"},       {Kind::Stage, 14, nullptr},
        {Kind::Stage, 15, nullptr},        {Kind::Rally, 13, "ALCYNA"},
        {Kind::Rally, 14, nullptr},        {Kind::Rally, 15, nullptr},
        {Kind::Championship, 12, "M4R"},   {Kind::Championship, 14, nullptr},
        {Kind::Championship, 15, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << Name(c.kind) << " car " << c.nCar);
        Records_SetDefaults(pGameInfo);
        size_t nOthers = 0; // the row's lines besides the holder and the car
        if (c.kind == Kind::Stage)
        {
            StageRecord& entry = pGameInfo->aStages[0][0];
            std::memcpy(entry.szHolder, kLong, sizeof kLong);
            std::memset(entry.aSplits, 'Z', sizeof entry.aSplits);
            // Only the car is set; bit 4 stays clear, so the entry asks for no code.
            GameInfo_Put16(entry.aFlags, static_cast<uint16_t>(c.nCar));
            nOthers = 2; // number, time
        }
        else if (c.kind == Kind::Rally)
        {
            RallyRecord& entry = pGameInfo->aRally[0][0];
            std::memcpy(entry.szHolder, kLong, sizeof kLong);
            // A small time in the low bits and the car from bit 19; bit 23 stays clear.
            GameInfo_Put32(entry.aValue, 0x5A5Au | static_cast<uint32_t>(c.nCar) << 19);
            nOthers = 2; // place, time
        }
        else
        {
            ChampionshipRecord& entry = pGameInfo->aChampionship[0][0];
            std::memcpy(entry.szHolder, kLong, sizeof kLong);
            entry.uPoints = 'Z';
            // Car in the high nibble and tie 3 in the low one.
            entry.uTie = static_cast<uint8_t>(c.nCar << 4 | 3);
            entry.uFlags = 'Z';
            nOthers = 3; // place, tie, points
        }
        const auto rows = Rows(Show(c.kind, 0));
        ASSERT_FALSE(rows.empty());
        const auto& first = rows.begin()->second;
        EXPECT_TRUE(Contains(first, "ABCDEFGHIJKL")) << first.front();
        if (c.pszCar != nullptr)
        {
            EXPECT_TRUE(Contains(first, c.pszCar)) << first.front();
        }
        // Holder plus the other lines, plus one for the car only when it has a name; an unnamed
        // car leaves no line.
        EXPECT_EQ(first.size(), nOthers + 1 + (c.pszCar != nullptr ? 1 : 0));
        // An unnamed car must not show under any car's short name.
        if (c.pszCar == nullptr)
            for (const Printed& line : first)
                for (int nType = 0; nType < CAR_TYPES; ++nType)
                {
                    EXPECT_NE(line.text, CarTable_GetShortName(nType)) << line;
                }
    }
}

TEST_F(RecordsViewTest, TheSelectorShowsTheCountryOrTheDifficultyBetweenItsArrows)
{
    struct Case
    {
        int nId;
        int nValue;
        // Text id shown for the value, counting up from the first: country 7 gives 34 + 7 = 41.
        int nText; // -1: an empty box
    };
    const Case cases[] = {
        {RECORDS_ID_COUNTRY, 0, 34},     {RECORDS_ID_COUNTRY, 7, 41},
        {RECORDS_ID_COUNTRY, 8, -1},     {RECORDS_ID_DIFFICULTY, 0, 103},
        {RECORDS_ID_DIFFICULTY, 2, 105}, {RECORDS_ID_DIFFICULTY, 3, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "id " << c.nId << " value " << c.nValue);
        // A bare item carrying only the id and value the selector reads.
        DK_MENU_ITEM item{};
        item.nId = c.nId;
        item.nValue = c.nValue;
        const auto lines = Draw([&] { RecordsView_DrawSelector(&item, 0, 0); });
        std::vector<std::string> boxed, arrows;
        for (const Printed& line : lines)
            (line.nFont == FONT_RED_LCD ? boxed : arrows).push_back(line.text);
        EXPECT_EQ(arrows, (std::vector<std::string>{"<", ">"}));
        std::string expected = c.nText >= 0 ? DkGetText(c.nText) : "";
        // Spaces are removed from both sides because Draw splits text at gaps.
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        std::string shown;
        for (const std::string& text : boxed)
            shown += text;
        shown.erase(std::remove(shown.begin(), shown.end(), ' '), shown.end());
        EXPECT_EQ(shown, expected);
    }
}

// Minutes are not capped; 4294967295 hundredths are 42949672 seconds and 95 hundredths, or 715827
// minutes and 52 seconds.
TEST(RecordsFormatTime, MinutesSecondsAndHundredths)
{
    struct Case
    {
        uint32_t uHundredths;
        const char* pszText;
    };
    const Case cases[] = {
        {0, "0:00.00"},
        {99, "0:00.99"},
        {5999, "0:59.99"},
        {6000, "1:00.00"},
        {65535, "10:55.35"},
        {0x7FFFF, "87:22.87"},
        {4294967295u, "715827:52.95"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Records_FormatTime(c.uHundredths), c.pszText) << c.uHundredths;
}

// --- The tables as menus of the front end

class RecordsMenuTest : public FrontendTest
{
protected:
    // Builds the menus with wipes not instant, so a table's panel is seen sliding in.
    void SetUp() override
    {
        FrontendTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(Build());
        // Wipes take frames, so a table accepts input only after its panel settles.
        DkSetWipesInstant(FALSE);
        OptionPanels_ResetForTests();
        HiScore_StartRecordingForTests(kCode);
    }
    void TearDown() override
    {
        HiScore_ResetForTests();
        OptionPanels_ResetForTests();
        FrontendTest::TearDown();
    }

    // Enters a menu as the front end would, its output captured.
    void Enter(DK_MENU* pMenu, uint8_t uReturning)
    {
        output += CaptureOutput([&] { DkMenu_Enter(pMenu, uReturning); });
    }
    // Runs one frame of the menu with the given input flags; the returned menu is where control
    // moves, or null to stay.
    DK_MENU* Run(DK_MENU* pMenu, uint32_t uFlags = 0)
    {
        DK_MENU* pNext = nullptr;
        output += CaptureOutput([&] { pNext = DkMenu_HandleInput(pMenu, uFlags); });
        return pNext;
    }
};

TEST_F(RecordsMenuTest, EnteringATableSlidesItsPanelInAndMakesItsCodes)
{
    Put(StageEntry{4, 1, 3000, 0, 0, 5, 0});
    // Both a fresh entry and a return make the codes and restart the slide.
    for (uint8_t uReturning : {0, 1})
    {
        SCOPED_TRACE(testing::Message() << "returning " << int{uReturning});
        OptionPanels_ResetForTests();
        HiScore_StartRecordingForTests(kCode);
        output +=
            CaptureOutput([&] { RecordsTableMenu_Initialise(&gRecordsTableMenuA, uReturning); });
        const OptionPanel& panel = OptionPanel_GetForTests();
        // The panel's geometry as fractions of the screen, checked before it settles.
        EXPECT_EQ(panel.xTop, Frontend_Fraction(0.15));
        EXPECT_EQ(panel.xTextColumn, Frontend_Fraction(0.06));
        EXPECT_EQ(panel.xFirstLine, Frontend_Fraction(0.12));
        EXPECT_EQ(panel.xLineGap, Frontend_Fraction(0.03));
        EXPECT_FALSE(panel.boSettled);
        // Accept stays off while the panel is still sliding.
        EXPECT_FALSE(gRecordsTableMenuA.uAcceptAllowed);
        EXPECT_EQ(HiScore_GetCallsForTests().size(), 1u);
        // Country 4, stage 1 of the entry fills code row 4, column 1.
        EXPECT_STREQ(RecordsView_GetCodeForTests(4, 1), kCode);
    }
}

TEST_F(RecordsMenuTest, ReturnOnTheSelectorGoesBackToTheRecordsMenu)
{
    for (DK_MENU* pMenu : {&gRecordsTableMenuA, &gRecordsTableMenuB, &gRecordsTableMenuC})
    {
        SCOPED_TRACE(Frontend_GetMenuName(pMenu));
        Enter(pMenu, 0);
        DK_MENU* pNext = nullptr;
        // Runs at most 40 frames until accept is allowed; no frame may leave the menu in the
        // meantime.
        for (int n = 0; n < 40 && !pMenu->uAcceptAllowed && pNext == nullptr; ++n)
            pNext = Run(pMenu);
        ASSERT_EQ(pNext, nullptr);
        ASSERT_TRUE(pMenu->uAcceptAllowed);
        const int32_t nValue = pMenu->aItems[0].nValue;
        // Accept from the selector returns to the records menu and leaves the selector's value as
        // it was.
        EXPECT_EQ(Run(pMenu, DK_MENU_INPUT_ACCEPT), &gRecordsMenu);
        EXPECT_EQ(pMenu->aItems[0].nValue, nValue);
    }
}

} // namespace
