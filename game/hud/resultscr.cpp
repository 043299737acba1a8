/*
 * Draws the end-of-stage screens. Each frame copies what the tick writes into one View inside the
 * critical section: the end-stage frame, game data bytes, player names and car types, and on
 * network screens the table rows and chat lines. It then switches on the frame's screen number to
 * a drawer that reads the View and the result tables built by the results code. Positions are
 * 16.16 fractions of the screen, turned into pixels by Pixels, and the table layout is cached by
 * ResultsScreen_ComputeLayout. The highlight colour advances one phase on each call to
 * ResultsScreen_StepColourFade. Logos come from two bitmap textures that EndStage_LoadLogos must
 * load before any logo can show.
 */
#include "game/hud/resultscr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_3dcap.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pblit.h"
#include "engine/pc/display/dk_prompt.h"
#include "engine/pc/display/dk_surf.h"
#include "game/data/config.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/endstage.h"
#include "game/hud/results.h"
#include "game/hud/rivals.h"
#include "game/hud/savegame.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/race/superspecial.h"
#include "game/vehicle/gencoll.h"

namespace
{

// ---- Colours (red, green, blue, alpha) ----

constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
constexpr uint8_t kGold[4] = {240, 186, 0, 255};
constexpr uint8_t kGrey[4] = {128, 128, 128, 255};
constexpr uint8_t kBlack[4] = {0, 0, 0, 255};
// Half alpha: the backdrop behind the tables and the panels behind texts use it when CanBlend
// allows.
constexpr uint8_t kTranslucentBlack[4] = {0, 0, 0, 128};
// The panels where the device cannot blend.
constexpr uint8_t kDarkGrey[4] = {20, 20, 20, 255};
// The highlight colour before its first step.
constexpr uint8_t kHighlightStart[4] = {247, 197, 39, 255};
// The highlight cycle: gold to orange over eight phases and back over eight.
constexpr uint8_t kCycleColours[3][3] = {{255, 209, 0}, {243, 84, 0}, {255, 209, 0}};
// gnPhase runs from 0 to 15. Phases 0-7 blend entry 0 toward entry 1, and phases 8-15 blend entry
// 1 toward entry 2, which equals entry 0, so the cycle closes on gold.
constexpr int kCyclePhases = 16;
constexpr int kCycleHalf = 8;

// The hardware type that draws the backdrop even without alpha textures.
constexpr int kBackdropHardware = 3;
// The hardware type whose blits go to the back surface.
constexpr int kSurfaceBlitHardware = 6;

// ---- Texts ----

constexpr int kTextContinue = 5;
constexpr int kTextQuit = 3;
constexpr int kTextPlayer = 34;
constexpr int kTextTime = 35;
constexpr int kTextRally = 36;
constexpr int kTextStage = 37;
constexpr int kTextOptionQuit = 50;
// RallyName adds the rally index to this and returns "" outside 0 to ENDSTAGE_FLAGS - 1.
constexpr int kTextRallyFirst = 60; // + rally index
constexpr int kTextSuperSpecial = 68;
constexpr int kTextLastBonusRally = 69;
constexpr int kTextWellDone = 119;
constexpr int kTextChampionshipWon = 120;
constexpr int kTextCarHead = 122;
constexpr int kTextPlaceHead = 123;
constexpr int kTextPointsHead = 124;
constexpr int kTextSuperSpecialHeading = 127;
constexpr int kTextCarsTouched = 128;
constexpr int kTextWinner = 129;
constexpr int kTextRunnerUp = 130;
constexpr int kTextOutHeading = 134;
constexpr int kTextStageResults = 185;
constexpr int kTextRallyStandings = 186;
constexpr int kTextAgainstRecord = 190;
constexpr int kTextPlaceFirst = 195; // + place from 0
constexpr int kTextNewRecord = 211;
constexpr int kTextRecordsPlace = 212;
// The difficulty-indexed texts take Difficulty(), clamped to 0-2, so each of these bases is
// followed by three consecutive entries.
constexpr int kTextChampionshipRecordFirst = 213; // + difficulty
constexpr int kTextChampionshipPlaceFirst = 216;  // + difficulty
constexpr int kTextChampionshipRecordHeading = 219;
constexpr int kTextRallyRecordHeading = 220;
constexpr int kTextStageRecordHeading = 221;
constexpr int kTextCode = 222;
constexpr int kTextPoints = 223; // holds the points' "%d"
constexpr int kTextRestart = 224;
constexpr int kTextTryAgain = 226;
constexpr int kTextAfterStage = 229;
constexpr int kTextAfterRally = 230;
constexpr int kTextRallyComplete = 231;
constexpr int kTextChampionshipStandings = 232;
constexpr int kTextChampionshipOver = 233;
constexpr int kTextBonusHeading = 262;
constexpr int kTextBonusOpened = 263;
constexpr int kTextTurnDriver = 264;
constexpr int kTextPlacedLowFirst = 265; // + difficulty
constexpr int kTextPlacedLow = 268;
constexpr int kTextChampion = 269;
constexpr int kTextChampionMore = 270;
constexpr int kTextSecond = 271;
constexpr int kTextThird = 272;
constexpr int kTextOnThePodium = 273;
constexpr int kTextNextRally = 287;
constexpr int kTextNextRallyFirst = 288; // + difficulty
constexpr int kTextTooLow = 298;
constexpr int kTextStageEntryHeading = 309;
constexpr int kTextRallyEntryHeading = 310;
constexpr int kTextChampionshipEntryHeading = 311;
constexpr int kTextNextChoice = 318;
constexpr int kTextChatHeading = 319;
// A fixed heading string, not a language text number, so DkGetText is not applied to it.
constexpr const char* kFinalResults = "FINAL RESULTS";

// ---- Positions: 16.16 fractions of the screen's width or height ----

// To the nearest pixel: the fractions stand for decimals that 16.16 holds only nearly.
int Pixels(int32_t xFraction, int nSize)
{
    // Adding 0x8000 before the shift rounds to nearest. For example, 0.5 is 0x8000, and 0x8000 *
    // 640 = 0x1400000; adding 0x8000 and shifting by 16 gives 320. The product is taken in 64
    // bits.
    return static_cast<int>((static_cast<int64_t>(xFraction) * nSize + 0x8000) >> 16);
}

// Each value is scaled by Pixels against the width for x values and the height for y values. For
// example, kCentreX (0.5) gives 320 on a 640-wide screen and 640 on a 1280-wide one.
constexpr int32_t kHeadingX = FfFromDecimal(0.05);
constexpr int32_t kTopBandEnd = FfFromDecimal(0.11);
constexpr int32_t kBottomBandStart = FfFromDecimal(0.94);
constexpr int32_t kColumnHeadY = FfFromDecimal(0.21);
constexpr int32_t kLogoX = FfFromDecimal(0.15);
constexpr int32_t kPlaceX = FfFromDecimal(0.31);
constexpr int32_t kNameX = FfFromDecimal(0.46);
constexpr int32_t kTimeX = FfFromDecimal(0.85);
constexpr int32_t kChampionshipPlaceX = FfFromDecimal(0.08);
constexpr int32_t kChampionshipNameX = FfFromDecimal(0.12);
constexpr int32_t kChampionshipTotalX = FfFromDecimal(0.905);
constexpr int32_t kPointsX = FfFromDecimal(0.371);
constexpr int32_t kPointsStep = FfFromDecimal(0.065);
// Two columns (the record and one player) use kRecordNameX; three columns (the record and both
// players) use kRecordThreeX.
constexpr int32_t kRecordNameX[2] = {FfFromDecimal(0.33), FfFromDecimal(0.66)};
constexpr int32_t kRecordThreeX[3] = {FfFromDecimal(0.25), FfFromDecimal(0.5), FfFromDecimal(0.75)};
constexpr int32_t kSectorY = FfFromDecimal(0.23);
constexpr int32_t kSectorStep = FfFromDecimal(0.06);
constexpr int32_t kTitleX = FfFromDecimal(0.9);
constexpr int32_t kTableHeight = FfFromDecimal(0.69);
constexpr int32_t kCentreX = FfFromDecimal(0.5);
constexpr int32_t kFooterY = FfFromDecimal(0.97);
constexpr int32_t kOptionY = FfFromDecimal(0.95);
constexpr int32_t kOptionX[ENDSTAGE_MAX_ITEMS][ENDSTAGE_MAX_ITEMS] = {
    {FfFromDecimal(0.5)},
    {FfFromDecimal(0.3), FfFromDecimal(0.7)},
    {FfFromDecimal(0.2), FfFromDecimal(0.5), FfFromDecimal(0.8)}};
constexpr int32_t kSplitNameY = FfFromDecimal(0.15);
// The lines of the message screens.
constexpr int32_t kFirstLineY = FfFromDecimal(0.35);
constexpr int32_t kSecondLineY = FfFromDecimal(0.5);
constexpr int32_t kNameLineY = FfFromDecimal(0.55);
constexpr int32_t kCodeLineY = FfFromDecimal(0.75);
constexpr int32_t kLeftLogoX = FfFromDecimal(0.3);
constexpr int32_t kRightLogoX = FfFromDecimal(0.7);
constexpr int32_t kOutHeadingY = FfFromDecimal(0.2);
constexpr int32_t kOutTextY = FfFromDecimal(0.4);
constexpr int32_t kMessageHeadingY = FfFromDecimal(0.25);
constexpr int32_t kMessageY[2] = {FfFromDecimal(0.4), FfFromDecimal(0.5)};
// The super special result: the two drivers side by side.
constexpr int32_t kDuelLabelY = FfFromDecimal(0.35);
constexpr int32_t kDuelNameY = FfFromDecimal(0.42);
constexpr int32_t kDuelLogoY = FfFromDecimal(0.62);
// The bonus screen's two flags.
constexpr int32_t kBonusFlagX[2] = {FfFromDecimal(0.25), FfFromDecimal(0.75)};
// The bar behind a prompt.
constexpr int32_t kPromptBarTop = FfFromDecimal(0.35);
constexpr int32_t kPromptBarBottom = FfFromDecimal(0.65);
// The network chat screen: the chat's panel and lines, and the options panel beside it.
constexpr int32_t kChatLeft = FfFromDecimal(0.04);
constexpr int32_t kChatRightBeside = FfFromDecimal(0.62);
constexpr int32_t kChatRightAlone = FfFromDecimal(0.96);
constexpr int32_t kChatTop = FfFromDecimal(0.14);
constexpr int32_t kChatLinesY = FfFromDecimal(0.15);
// Sixteen pixels at 480 lines, scaled with the height, so the pitch is 20 at 600 lines.
constexpr int32_t kChatPitch = FfFromDecimal(16.0 / 480.0);
constexpr int32_t kChatBottom = FfFromDecimal(0.9);
constexpr int32_t kChatTextX = FfFromDecimal(0.05);
constexpr int32_t kChoiceLeft = FfFromDecimal(0.65);
constexpr int32_t kChoiceRight = FfFromDecimal(0.96);
constexpr int32_t kChoiceBottom = FfFromDecimal(0.46);
constexpr int32_t kChoiceX = FfFromDecimal(0.67);
constexpr int32_t kChoiceHeadingY = FfFromDecimal(0.2);
constexpr int32_t kChoiceRallyY = FfFromDecimal(0.3);
constexpr int32_t kChoiceStageY = FfFromDecimal(0.38);
constexpr int32_t kChatContinueX = FfFromDecimal(0.35);
constexpr int32_t kChatQuitX = FfFromDecimal(0.65);
// The chat lines skipped where the screen is short: at 320x240, and at 512 wide.
constexpr int kChatSkipSmall = 13;
constexpr int kChatSkipMiddle = 5;

// Justification codes: the low nibble left (1), centred (2) or right (3) of x; the high nibble
// below y (1), centred on it (2) or above it (3).
constexpr int kLeftBelow = 0x11;
constexpr int kCentreBelow = 0x12;
constexpr int kLeftMiddle = 0x21;
constexpr int kCentreMiddle = 0x22;
constexpr int kRightMiddle = 0x23;
constexpr int kLeftAbove = 0x31;
constexpr int kCentreAbove = 0x32;
constexpr int kRightAbove = 0x33;

// The logos are authored for this screen.
constexpr int kDesignWidth = 640;
constexpr int kDesignHeight = 480;
constexpr const char* kLogoFile = "images\\logos2.bmp";
constexpr const char* kSeparateLogoFile = "images\\milllogo.bmp";

// Game data bytes read here that gamedata.h does not name.
constexpr int kEntryCodeByte = 32;       // 16-bit
constexpr int kLastBonusRallyBit = 0x40; // of the game type byte

// Any time with the top bit set prints as dashes. This covers the header's -2 as unsigned and the
// UINT32_MAX that the lookups here return for a missing entrant or row.
constexpr uint32_t kFirstBadTime = 0x80000000u; // the out-of-rally and no-time marks
// The chat's history (0 oldest to 19 newest), each line copied as far as a screen shows it.
constexpr int kChatLines = 20;
constexpr int kChatLineSize = 128;
constexpr int kNameSize = PLAYER_NAME_SIZE + 1;
// Eight rally columns, or six at difficulty 0. This matches ChampionshipOver, which ends the
// championship after rally index 6 or 4 respectively.
constexpr int kPointsColumns = 8;
constexpr int kPointsColumnsEasy = 6;

// ---- State ----

// The screens' pixel layout.
struct Layout
{
    // Pixel values computed by MakeLayout for one screen size; a zero nWidth marks gLayout as not
    // yet computed.
    int nWidth, nHeight;
    int nHeadingX, nHeadingY;
    int nColumnHeadY;
    int nFirstRowY, nRowHeight;
    int nLogoX, nPlaceX, nNameX, nTimeX;
    int nChampionshipPlaceX, nChampionshipNameX, nChampionshipTotalX;
    int nPointsX, nPointsStep;
    int nSectorY, nSectorStep;
    int nTitleX;
    int nBottomY;
    // Rows are clipped to this rectangle, which starts at a quarter of the height, the same y as
    // the top of row 0's band.
    DK_RECT table; // the text clip of the tables
};

// A network table's row as a frame draws it.
struct NetRow
{
    // The name is copied inside the critical section so that a frame never reads a player record
    // that the network messages may be writing.
    char szName[PLAYER_NAME_SIZE + 1];
    uint32_t uTime;
    int nWins;
    bool boLocal;
};

// What a frame draws of state the tick writes, copied inside the critical section.
struct View
{
    Layout layout;
    EndStageFrame frame;
    int nRally, nStage, nGameMode, nDifficulty, nEntryCode;
    bool boSuperSpecial, boSplitScreen, boCarsCollided, boRallyFinished, boLastStage;
    bool boLastBonusRally;
    // This is 1 only in an alternating game when gnCurrentPlayer is 1; otherwise it is 0.
    int nCurrentPlayer; // the player who drove the last turn
    int nOpponent;      // the super special's other car's entrant
    int nCameraCar;     // the car player 1's camera shows
    char aszName[2][kNameSize];
    int anCarType[2];
    // The network chat screen's lines.
    char aszChat[kChatLines][kChatLineSize];
    // DrawChat prints lines whose origin is 1 in white and all others in gold.
    int anChatOrigin[kChatLines];
    char szChatInput[kChatLineSize];
    // The network table the screen shows: the stage's or the rally's.
    NetRow aNet[RESULT_NET_ROWS];
    // TakeView resets this to 0 except on the network table screens, and DrawScreen draws those
    // screens only when it is above 0.
    int nNetRows;
};

// Rewritten on every ResultsScreen_StepColourFade call. It is shared by every drawer for local
// players' rows and records, and handed out by ResultsScreen_GetHighlightColour.
uint8_t gaHighlight[4] = {kHighlightStart[0], kHighlightStart[1], kHighlightStart[2],
                          kHighlightStart[3]};
int gnPhase = 0;
// While nWidth is 0, TakeView builds a layout from the display's current size on each frame
// instead.
Layout gLayout = {};
View gView = {};
// The input line's cursor shows every other frame.
bool gboChatCursorShown = false;
DK_TEXTURE* gpLogoTexture = nullptr;
DK_TEXTURE* gpSeparateLogoTexture = nullptr;
// Both hooks are null in normal use; ResultsScreen_SetPrinterForTests sets them together so that
// both print paths are rerouted.
RESULTS_PRINT_FN gpfnPrint = nullptr;
RESULTS_PRINT_FN gpfnPrintLine = nullptr;

// Clamps into the int16 fields. Width and height below 0 become 0, so a span whose end lies before
// its start, such as Rect(10, 20, -5, 40), gives an empty rectangle, which Fill skips.
DK_RECT Rect(int nX, int nY, int nW, int nH)
{
    return {static_cast<int16_t>(std::clamp(nX, -32768, 32767)),
            static_cast<int16_t>(std::clamp(nY, -32768, 32767)),
            static_cast<int16_t>(std::clamp(nW, 0, 32767)),
            static_cast<int16_t>(std::clamp(nH, 0, 32767))};
}

// Row pitch is H * 37 / 480, which is 37 at 480 lines and 46 at 600. Row 0's centre lies half a
// pitch below the table top: at 480 lines, 120 + 18 = 138. Rows are printed centred on their y, so
// each row fills its band.
Layout MakeLayout(int nWidth, int nHeight)
{
    const int W = nWidth, H = nHeight;
    Layout L = {};
    L.nWidth = W;
    L.nHeight = H;
    L.nHeadingX = Pixels(kHeadingX, W);
    L.nHeadingY = Pixels(kTopBandEnd, H);
    L.nColumnHeadY = Pixels(kColumnHeadY, H);
    L.nRowHeight = H * 37 / 480;
    L.nFirstRowY = H / 4 + H * 37 / 960;
    L.nLogoX = Pixels(kLogoX, W);
    L.nPlaceX = Pixels(kPlaceX, W);
    L.nNameX = Pixels(kNameX, W);
    L.nTimeX = Pixels(kTimeX, W);
    L.nChampionshipPlaceX = Pixels(kChampionshipPlaceX, W);
    L.nChampionshipNameX = Pixels(kChampionshipNameX, W);
    L.nChampionshipTotalX = Pixels(kChampionshipTotalX, W);
    L.nPointsX = Pixels(kPointsX, W);
    L.nPointsStep = Pixels(kPointsStep, W);
    L.nSectorY = Pixels(kSectorY, H);
    L.nSectorStep = Pixels(kSectorStep, H);
    L.nTitleX = Pixels(kTitleX, W);
    L.nBottomY = Pixels(kBottomBandStart, H);
    L.table = Rect(0, H / 4, W, Pixels(kTableHeight, H));
    return L;
}

// ---- Printing ----

int Print(int nX, int nY, const char* pszText, DK_FONT* pFont, const uint8_t* pColour,
          int nJustification)
{
    // A null text prints nothing and returns the y passed in.
    if (pszText == nullptr)
        return nY;
    // Only the test hook replaces the library printer; the target surface is the back surface
    // either way.
    if (gpfnPrint != nullptr)
        return gpfnPrint(nX, nY, pszText, pFont, &d2d->BackSurface, pColour, nJustification);
    return DkPrintText(nX, nY, pszText, pFont, &d2d->BackSurface, pColour, nJustification);
}

// One line as it stands: no wrapping at the screen's width and no '^'.
int PrintLine(int nX, int nY, const char* pszText, DK_FONT* pFont, const uint8_t* pColour,
              int nJustification)
{
    if (gpfnPrintLine != nullptr)
        return gpfnPrintLine(nX, nY, pszText, pFont, &d2d->BackSurface, pColour, nJustification);
    return DkPrintLine(nX, nY, pszText, pFont, &d2d->BackSurface, pColour, nJustification);
}

// A language text with its first "%d" replaced by the number. The text comes from a file, so
// nothing else in it is taken as a conversion ("%%" gives one '%').
void WithNumber(char* pszOut, size_t uSize, const char* pszFormat, int nNumber)
{
    // put keeps one byte back for the terminator, so long output is cut silently. For example, "%d
    // POINTS" with 42 gives "42 POINTS", "100%% %d" gives "100% 42", and in "%d or %d" only the
    // first is replaced, giving "42 or %d".
    size_t uAt = 0;
    bool boDone = false;
    const auto put = [&](char c)
    {
        if (uAt + 1 < uSize)
            pszOut[uAt++] = c;
    };
    // A null format is read as an empty one, giving "".
    for (const char* p = pszFormat != nullptr ? pszFormat : ""; *p != '\0'; ++p)
    {
        if (p[0] == '%' && p[1] == '%')
        {
            put('%');
            ++p;
        }
        else if (p[0] == '%' && p[1] == 'd' && !boDone)
        {
            char szNumber[16];
            std::snprintf(szNumber, sizeof szNumber, "%d", nNumber);
            for (const char* q = szNumber; *q != '\0'; ++q)
                put(*q);
            boDone = true;
            ++p;
        }
        else
            put(*p);
    }
    // With uSize 0 nothing is written. Otherwise uAt is always below uSize here, so the terminator
    // fits.
    if (uSize > 0)
        pszOut[uAt] = '\0';
}

// The text's first characters that print within nRoom pixels of the font, cut after the last
// whole letter that fits.
std::string FittingText(const char* pszText, const DK_FONT* pFont, int nRoom)
{
    if (pszText == nullptr)
        return "";
    // A null text gives an empty string, so callers can use c_str() without a check.
    return std::string(pszText, DkFittingLength(pszText, pFont, nRoom));
}

// A time in hundredths; the marks of a driver out of the rally or without a time show as dashes.
void FormatTime(char* pszOut, size_t uSize, uint32_t uTime, bool boNetwork = false)
{
    // Both the out-of-rally mark and UINT32_MAX fall here. For example, 12345 hundredths is 12345
    // / 6000 = 2 minutes, 123 % 60 = 3 seconds and 45 hundredths, giving "02:03.45". Minutes above
    // 99 print with more digits.
    if (uTime >= kFirstBadTime)
    {
        std::snprintf(pszOut, uSize, "--:--.--");
        return;
    }
    const int nMinutes = static_cast<int>(uTime / 6000);
    const int nSeconds = static_cast<int>(uTime / 100 % 60);
    const int nHundredths = static_cast<int>(uTime % 100);
    std::snprintf(pszOut, uSize, boNetwork ? "%.2d:%.2d.%.2d" : "%02d:%02d.%02d", nMinutes,
                  nSeconds, nHundredths);
}

const char* RallyName(int nRally)
{
    return nRally >= 0 && nRally < ENDSTAGE_FLAGS ? DkGetText(kTextRallyFirst + nRally) : "";
}

const char* PlaceText(int nPlace)
{
    // Callers here pass only places above 0; an index outside 0-15 gives "".
    return nPlace >= 0 && nPlace < RESULT_ROWS ? DkGetText(kTextPlaceFirst + nPlace) : "";
}

// The stage's name, or the super special's text on that stage.
const char* StageName(const View& v)
{
    // On a super special the stage's own name is not looked up. A null name from the front end
    // becomes "".
    if (v.boSuperSpecial)
        return DkGetText(kTextSuperSpecial);
    const char* pszName = Frontend_GetStageName(v.nRally, v.nStage);
    return pszName != nullptr ? pszName : "";
}

// ---- Logos ----

DK_RECT FlagSource(int nRally)
{
    // Flags lie eight to a row with a 26-pixel pitch across and 14 down, starting at (2, 2). For
    // example, rally 9 is taken from (28, 16).
    return Rect(2 + 26 * (nRally % 8), 2 + 14 * (nRally / 8), ENDSTAGE_FLAG_WIDTH,
                ENDSTAGE_FLAG_HEIGHT);
}

DK_RECT CarLogoSource(int nCarType)
{
    // The separate logo is the whole of its own texture from (0, 0). Other car logos lie four to a
    // row with a 54-pixel pitch from x 2, and rows of 24 from y 34; for example, car 5 is at (56,
    // 58).
    if (nCarType == ENDSTAGE_SEPARATE_CAR_LOGO)
        return Rect(0, 0, ENDSTAGE_CAR_LOGO_WIDTH, ENDSTAGE_CAR_LOGO_HEIGHT);
    return Rect(2 + 54 * (nCarType % 4), 34 + 24 * (nCarType / 4), ENDSTAGE_CAR_LOGO_WIDTH,
                ENDSTAGE_CAR_LOGO_HEIGHT);
}

// Draws nothing for an index outside the set's range, an unknown set or an unloaded texture. A
// negative car type from WhoCarType is therefore silently skipped.
void DrawLogoClipped(int nIndex, int nX, int nY, int nSet, int nJustify, BOOL boScaled,
                     const DK_RECT* pClip)
{
    if (d2d == nullptr)
        return;
    DK_RECT source;
    DK_TEXTURE* pTexture;
    if (nSet == ENDSTAGE_LOGO_FLAG && nIndex >= 0 && nIndex < ENDSTAGE_FLAGS)
    {
        source = FlagSource(nIndex);
        pTexture = gpLogoTexture;
    }
    else if (nSet == ENDSTAGE_LOGO_CAR && nIndex >= 0 && nIndex < ENDSTAGE_CAR_LOGOS)
    {
        source = CarLogoSource(nIndex);
        pTexture = nIndex == ENDSTAGE_SEPARATE_CAR_LOGO ? gpSeparateLogoTexture : gpLogoTexture;
    }
    else
        return;
    if (pTexture == nullptr)
        return;
    // Scaled logos follow the screen against 640x480, so a 50-pixel-wide logo is 100 wide at 1280.
    const int nW = boScaled ? source.w * d2d->nWidth / kDesignWidth : source.w;
    const int nH = boScaled ? source.h * d2d->nHeight / kDesignHeight : source.h;
    // The nibbles mean the same as the justification codes: for example, kCentreMiddle puts the
    // logo's middle on (x, y). Nibble values other than 2 and 3 fall back to the left edge and top
    // edge.
    const int nLeft = (nJustify & 0x0F) == 2 ? nX - nW / 2 : (nJustify & 0x0F) == 3 ? nX - nW : nX;
    const int nTop = (nJustify & 0xF0) == 0x20   ? nY - nH / 2
                     : (nJustify & 0xF0) == 0x30 ? nY - nH
                                                 : nY;
    const DK_RECT at = Rect(nLeft, nTop, nW, nH);
    const uint32_t uFlags =
        DKPB_NONE | (DkGetHardwareType() == kSurfaceBlitHardware ? DKPB_SURFACE_BLIT : 0);
    DkPolyAlphaBlit(&source, &at, pTexture, kWhite, BLIT_TO_FRONT, 0, DK_VECTOR{0, 0, 0}, pClip,
                    uFlags);
}

// Returns null when the file is absent or fails to load, and the logo draws then skip. The loaded
// buffer is freed once DkImageToTexture has returned.
DK_TEXTURE* LoadLogoTexture(const char* pszName)
{
    if (!DkFileExists(pszName, DKLF_CD))
        return nullptr;
    void* pData = DkMallocLoadFile(pszName, DKLF_CD);
    if (pData == nullptr)
        return nullptr;
    DK_TEXTURE* pTexture = DkImageToTexture(pData, DkGetLastFileSize(), ITT_BMP);
    DkHeapFree(pData);
    return pTexture;
}

// ---- Fills ----

bool CanBlend()
{
    // The backdrop and see-through panels need this: the capability query returning non-zero, or
    // the hardware being kBackdropHardware.
    return DkCapGetD() != 0 || DkGetHardwareType() == kBackdropHardware;
}

void Fill(const DK_RECT& rect, const uint8_t* pColour)
{
    // Zero-sized rectangles, such as those Rect clamps, are skipped before reaching the blitter.
    if (rect.w > 0 && rect.h > 0)
        DkFillPolyRectAlpha(&d2d->BackSurface, &rect, pColour);
}

// A panel behind texts: see-through where the device blends, else dark grey.
void FillPanel(const DK_RECT& rect)
{
    Fill(rect, CanBlend() ? kTranslucentBlack : kDarkGrey);
}

// A line one pixel of a 320-wide screen thick.
void HorizontalLine(int nX0, int nX1, int nY, int nHeight)
{
    // Thickness is height / 240 with a minimum of 1: 2 pixels at 480 lines, 1 at 240 and also 1 at
    // 200.
    Fill(Rect(nX0, nY, nX1 - nX0, std::max(1, nHeight / 240)), kWhite);
}

void VerticalLine(int nX, int nY0, int nY1, int nWidth)
{
    // Width / 320 with a minimum of 1, so 2 pixels at 640 wide.
    Fill(Rect(nX, nY0, std::max(1, nWidth / 320), nY1 - nY0), kWhite);
}

// ---- The frame's copy ----

// The local player's result row of a table, or null.
template <class Row> const Row* LocalRow(const Row* pRows, int nPlayer)
{
    // Matches the whole byte, so player 1's row must be exactly 0x21. The first match of the
    // sixteen rows wins. ChampionshipRow marks a local player in uTotal instead, so this lookup
    // fits rows shaped like ResultRow.
    for (int r = 0; r < RESULT_ROWS; ++r)
        if (pRows[r].uWho == (RESULT_LOCAL | nPlayer))
            return &pRows[r];
    return nullptr;
}

// A network table's rows, their names out of the players' records (which the network's
// messages write).
void CopyNetworkTable(View& v, const NetResultRow* pRows, int nRows)
{
    // A row is the local player's when its record pointer equals player 0's record. The row count
    // is clamped to 0-8, so a negative count copies nothing.
    const uint8_t* pLocal = GameData_GetPlayerInfo(0);
    v.nNetRows = std::clamp(nRows, 0, RESULT_NET_ROWS);
    for (int r = 0; r < v.nNetRows; ++r)
    {
        const NetResultRow& row = pRows[r];
        NetRow& copy = v.aNet[r];
        GameData_CopyPlayerName(row.pPlayer, copy.szName);
        copy.uTime = row.uTime;
        copy.nWins = row.nWins;
        copy.boLocal = row.pPlayer == pLocal;
    }
}

// The copy of what the tick writes, inside the critical section.
void TakeView(View& v)
{
    // The guard holds for the whole function, so the frame state, game data and tables are read as
    // one consistent snapshot.
    DkSectionGuard section;
    v.frame = EndStage_GetFrame();
    v.layout = gLayout.nWidth > 0 ? gLayout : MakeLayout(d2d->nWidth, d2d->nHeight);
    const uint8_t uSelection = GameData_GetByte(GD_STAGE_SELECTION);
    // The low nibble is the rally and the high nibble the stage, both from 0. For example, 0x23 is
    // rally 3, stage 2, which StageLine shows as "Stage 3".
    v.nRally = uSelection & 0x0F;
    v.nStage = uSelection >> 4;
    v.nGameMode = GameData_GetGameMode();
    v.nDifficulty = GameData_GetDifficulty();
    // Little-end: low byte 0xD2 and high byte 0x04 give 1234.
    v.nEntryCode = GameData_GetByte(kEntryCodeByte) | GameData_GetByte(kEntryCodeByte + 1) << 8;
    v.boLastBonusRally = (GameData_GetByte(GD_GAME_TYPE) & kLastBonusRallyBit) != 0;
    v.boSuperSpecial = IsSuperSpecialStage() != FALSE;
    v.boSplitScreen = IsTwoPlayerGame() != FALSE;
    v.boCarsCollided = gboCarsCollided != FALSE;
    v.boRallyFinished = Results_IsRallyFinished() != FALSE;
    v.boLastStage = EndStage_IsLastStage() != FALSE;
    v.nCurrentPlayer = IsAlternatingGame() && gnCurrentPlayer == 1 ? 1 : 0;
    // In split screen the other car is player 2's entry; otherwise the super special names the
    // opponent of the player who drove.
    v.nOpponent =
        v.boSplitScreen ? gaPlayerEntry[1] : SuperSpecial_GetOpponentEntry(v.nCurrentPlayer);
    v.nCameraCar = Cameras_GetType(0);
    for (int p = 0; p < 2; ++p)
    {
        const uint8_t* pPlayer = GameData_GetPlayerInfo(p);
        GameData_CopyPlayerName(pPlayer, v.aszName[p]);
        // The car type is the low nibble of the record's car byte, so 0-15.
        v.anCarType[p] = pPlayer[PI_CAR_TYPE] & 0x0F;
    }
    const int nScreen = v.frame.nScreen;
    // Reset first so that screens which are not network tables keep 0 rows. The final screen reads
    // the rally table.
    v.nNetRows = 0;
    if (nScreen == ENDSTAGE_NET_STAGE)
        CopyNetworkTable(v, gaNetStageTable, gnNetStageRows);
    else if (nScreen == ENDSTAGE_NET_RALLY || nScreen == ENDSTAGE_NET_FINAL)
        CopyNetworkTable(v, gaNetRallyTable, gnNetRallyRows);
    // Chat is fetched only on the chat screens. Each buffer is emptied before the call and its
    // last byte forced to a terminator, so a line the call leaves untouched or fills completely
    // still prints as a string.
    if (nScreen == ENDSTAGE_NET_CHAT_HOST || nScreen == ENDSTAGE_NET_CHAT_GUEST)
    {
        for (int n = 0; n < kChatLines; ++n)
        {
            v.aszChat[n][0] = '\0';
            v.anChatOrigin[n] = 0;
            DkEntries().Chat_GetLine(n, v.aszChat[n], kChatLineSize, &v.anChatOrigin[n]);
            v.aszChat[n][kChatLineSize - 1] = '\0';
        }
        v.szChatInput[0] = '\0';
        DkEntries().Chat_GetInputLine(v.szChatInput, kChatLineSize);
        v.szChatInput[kChatLineSize - 1] = '\0';
    }
}

// ---- Pieces the screens share ----

const uint8_t* RowColour(bool boLocal)
{
    return boLocal ? gaHighlight : kWhite;
}

void Heading(const View& v, const char* pszText, const uint8_t* pColour = kGold)
{
    // kLeftAbove puts the heading's bottom on the top band's lower edge.
    Print(v.layout.nHeadingX, v.layout.nHeadingY, pszText, gpTitleFont, pColour, kLeftAbove);
}

// A line at the right of the heading, ending at the title line's x, with a rally's flag after it
// (none for -1).
void TitleLine(const View& v, const char* pszText, int nFlag)
{
    const Layout& L = v.layout;
    // The text ends at the title x. The flag starts 4 design pixels to the right of it, which is 8
    // pixels at 1280 wide.
    Print(L.nTitleX, L.nHeadingY, pszText, gpResultFont, kWhite, kRightAbove);
    if (nFlag >= 0)
        EndStage_DrawLogo(nFlag, L.nTitleX + 4 * L.nWidth / kDesignWidth, L.nHeadingY,
                          ENDSTAGE_LOGO_FLAG, kLeftAbove, TRUE);
}

// The same in the bottom band.
void FooterLine(const View& v, const char* pszText, int nFlag)
{
    const Layout& L = v.layout;
    // Centred on 0.97 of the height, inside the black bottom band that starts at 0.94.
    const int nY = Pixels(kFooterY, L.nHeight);
    Print(L.nTitleX, nY, pszText, gpResultFont, kWhite, kRightMiddle);
    if (nFlag >= 0)
        EndStage_DrawLogo(nFlag, L.nTitleX + 4 * L.nWidth / kDesignWidth, nY, ENDSTAGE_LOGO_FLAG,
                          kLeftMiddle, TRUE);
}

int CentreX(const View& v)
{
    return Pixels(kCentreX, v.layout.nWidth);
}

int Y(const View& v, int32_t xFraction)
{
    return Pixels(xFraction, v.layout.nHeight);
}

int X(const View& v, int32_t xFraction)
{
    return Pixels(xFraction, v.layout.nWidth);
}

// A row entrant's name and car type: a local player's from its record, a rival's from the field.
const char* WhoName(const View& v, int nWho, bool boLocal)
{
    // The low bit of a local row's entrant byte selects the player. Rival indexes outside 0 to
    // RIVAL_ENTRIES - 1 give an empty name.
    if (boLocal)
        return v.aszName[nWho & 1];
    return nWho >= 0 && nWho < RIVAL_ENTRIES ? gaRivalDrivers[nWho].pszName : "";
}

int WhoCarType(const View& v, int nWho, bool boLocal)
{
    if (boLocal)
        return v.anCarType[nWho & 1];
    // -1 for an entrant outside the field, which DrawLogoClipped ignores.
    return nWho >= 0 && nWho < RIVAL_ENTRIES ? gaRivalDrivers[nWho].carType : -1;
}

// The entrant's name and car type, a local player's when the entrant is one.
const char* EntrantName(const View& v, int nEntrant)
{
    // Player 1's entry renames an entrant only in split-screen or alternating games. Otherwise
    // only player 0 is matched, and any other entrant takes the rival's name.
    for (int p = 0; p < 2; ++p)
        if (gaPlayerEntry[p] == nEntrant && (p == 0 || v.boSplitScreen || IsAlternatingGame()))
            return v.aszName[p];
    return WhoName(v, nEntrant, false);
}

int EntrantCarType(const View& v, int nEntrant)
{
    for (int p = 0; p < 2; ++p)
        if (gaPlayerEntry[p] == nEntrant && (p == 0 || v.boSplitScreen || IsAlternatingGame()))
            return v.anCarType[p];
    return WhoCarType(v, nEntrant, false);
}

uint32_t EntrantTime(int nEntrant)
{
    // UINT32_MAX for an entrant outside 0-15, which prints as dashes and compares slower than any
    // real time.
    return nEntrant >= 0 && nEntrant < RESULT_ROWS ? gauStageTimes[nEntrant] : UINT32_MAX;
}

// A player's stage time, as the results took it.
uint32_t PlayerStageTime(int nPlayer)
{
    return EntrantTime(gaPlayerEntry[nPlayer & 1]);
}

// "name^time".
void NameAndTime(char* pszOut, size_t uSize, const char* pszName, uint32_t uTime)
{
    // Print breaks the line at '^', so the time appears below the name.
    char szTime[24];
    FormatTime(szTime, sizeof szTime, uTime);
    std::snprintf(pszOut, uSize, "%s^%s", pszName, szTime);
}

// The rows of a table that lie in the visible window: the first row - 1 to the first row + 8.
template <class Fn> void ForVisibleRows(const View& v, int nRows, Fn&& draw)
{
    // Rows one above the first row down to eight below it are drawn. For example, first row 3
    // draws rows 2 to 11, and first row 10 in a 16-row table draws 9 to 15. Each y is its absolute
    // row offset by the frame's scroll, and the table clip trims rows that land outside.
    const int nFirst = v.frame.nFirstRow;
    const int nLast = std::min(nRows - 1, nFirst + 8);
    for (int r = std::max(0, nFirst - 1); r <= nLast; ++r)
        draw(r, v.layout.nFirstRowY + r * v.layout.nRowHeight + v.frame.nScrollDrawn);
}

int TableRows(const View& v)
{
    // The frame's row count, capped at the sixteen rows the tables hold.
    return std::min<int>(v.frame.uTableRows, RESULT_ROWS);
}

void ColumnHeads(const View& v)
{
    const Layout& L = v.layout;
    Print(L.nLogoX, L.nColumnHeadY, DkGetText(kTextCarHead), gpResultFont, kWhite, kCentreAbove);
    Print(L.nPlaceX, L.nColumnHeadY, DkGetText(kTextPlaceHead), gpResultFont, kWhite, kCentreAbove);
    Print(L.nNameX, L.nColumnHeadY, DkGetText(kTextPlayer), gpResultFont, kWhite, kLeftAbove);
    Print(L.nTimeX, L.nColumnHeadY, DkGetText(kTextTime), gpResultFont, kWhite, kRightAbove);
    // The rule spans from the heading margin to the same margin from the right edge.
    HorizontalLine(L.nHeadingX, L.nWidth - L.nHeadingX, L.nColumnHeadY, L.nHeight);
}

// A time table's rows (the stage's or the rally's), clipped to the table's rectangle; the names
// also to their column, so that a long one never runs under the time.
void TimeTable(const View& v, const ResultRow* pRows)
{
    const Layout& L = v.layout;
    char szTime[24];
    // The width of "00:00.00" stands for every time's width. The name clip ends that far plus 12
    // design pixels left of the time's right edge, so a long name is cut before the time column.
    FormatTime(szTime, sizeof szTime, 0);
    const int nTimeWidth = gpResultFont != nullptr ? DkStringLength(szTime, gpResultFont) : 0;
    const DK_RECT names =
        Rect(L.nNameX, L.table.y, L.nTimeX - nTimeWidth - 12 * L.nWidth / kDesignWidth - L.nNameX,
             L.table.h);
    ForVisibleRows(v, TableRows(v),
                   [&](int r, int nY)
                   {
                       const ResultRow& row = pRows[r];
                       const bool boLocal = (row.uWho & RESULT_LOCAL) != 0;
                       const int nWho = row.uWho & RESULT_WHO_MASK;
                       const uint8_t* pColour = RowColour(boLocal);
                       char szPlace[8];
                       std::snprintf(szPlace, sizeof szPlace, "%d", r + 1);
                       FormatTime(szTime, sizeof szTime, row.uTime);
                       // Place and time are clipped to the table and the name to its own column.
                       // The clip is reset to null after the loop so that later prints are not
                       // clipped.
                       DkSetTextBlitParam(&L.table);
                       Print(L.nPlaceX, nY, szPlace, gpTitleFont, pColour, kCentreMiddle);
                       Print(L.nTimeX, nY, szTime, gpResultFont, pColour, kRightMiddle);
                       DkSetTextBlitParam(&names);
                       Print(L.nNameX, nY,
                             FittingText(WhoName(v, nWho, boLocal), gpResultFont, names.w).c_str(),
                             gpResultFont, pColour, kLeftMiddle);
                       DrawLogoClipped(WhoCarType(v, nWho, boLocal), L.nLogoX, nY,
                                       ENDSTAGE_LOGO_CAR, kCentreMiddle, TRUE, &L.table);
                   });
    DkSetTextBlitParam(nullptr);
}

// The code line of a record screen, or an entry code's line.
void CodeLine(const View& v, const HiScoreCode& code)
{
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, "%s: %.*s", DkGetText(kTextCode),
                  static_cast<int>(sizeof code.sz), code.sz);
    Print(CentreX(v), Y(v, kCodeLineY), szLine, gpTitleFont, gaHighlight, kCentreMiddle);
}

void EntryCodeLine(const View& v, const HiScoreCode& code)
{
    char szLine[64];
    const int nNumber = v.nEntryCode;
    // The number is padded to at least four digits and followed by the check digit character that
    // Frontend_CodeCheckDigit gives for it.
    std::snprintf(szLine, sizeof szLine, "ZUQ%04d%c: %.*s", nNumber,
                  Frontend_CodeCheckDigit(nNumber), static_cast<int>(sizeof code.sz), code.sz);
    Print(CentreX(v), Y(v, kCodeLineY), szLine, gpTitleFont, gaHighlight, kCentreMiddle);
}

// "rally - Stage n ( name )", or on a super special stage "rally - super special".
void StageLine(const View& v, char* pszOut, size_t uSize, const char* pszRally)
{
    if (v.boSuperSpecial)
        std::snprintf(pszOut, uSize, "%s - %s", pszRally, DkGetText(kTextSuperSpecial));
    else
        std::snprintf(pszOut, uSize, "%s - %s %d ( %s )", pszRally, DkGetText(kTextStage),
                      v.nStage + 1, StageName(v));
}

int ChampionshipPoints(int nPlayer)
{
    // Bit 0 of uTotal marks a local row and bits 1-7 hold the total. For example, 0x55 is a local
    // row with 42 points. Returns 0 when no local row has that player.
    for (const ChampionshipRow& row : gaChampionshipResult)
        if ((row.uTotal & 1) != 0 && row.uWho == nPlayer)
            return row.uTotal >> 1;
    return 0;
}

void PointsLine(const View& v, int32_t xY)
{
    char szLine[64];
    WithNumber(szLine, sizeof szLine, DkGetText(kTextPoints), ChampionshipPoints(0));
    Print(CentreX(v), Y(v, xY), szLine, gpTitleFont, kWhite, kCentreMiddle);
}

bool ChampionshipOver(int nRally, int nDifficulty)
{
    // The championship ends after rally index 7, or after index 5 at difficulty 0, matching the 8
    // and 6 flag columns.
    return nRally > 6 || (nDifficulty == 0 && nRally > 4);
}

int Difficulty(const View& v)
{
    // Clamped to 0-2 because each difficulty-indexed text has three entries.
    return std::clamp(v.nDifficulty, 0, 2);
}

// ---- The screens ----

void DrawRecordComparison(const View& v)
{
    const Layout& L = v.layout;
    Heading(v, DkGetText(kTextAgainstRecord));
    // Column 0 is the record's row and columns 1 and 2 are players 0 and 1, whose names come from
    // their records rather than the row.
    const int nColumns = std::clamp<int>(gnRecordComparisonRows, 0, 3);
    for (int c = 0; c < nColumns; ++c)
    {
        const RecordRow& row = gaRecordComparison[c];
        const int nX = nColumns == 3 ? X(v, kRecordThreeX[c]) : X(v, kRecordNameX[c]);
        const uint8_t* pColour = c == 0 ? kWhite : gaHighlight;
        char szName[RESULT_RECORD_NAME_SIZE + 1];
        // The record's name may fill all 13 bytes, so at most 13 are copied into a buffer one
        // longer.
        std::snprintf(szName, sizeof szName, "%.*s", RESULT_RECORD_NAME_SIZE, row.szName);
        Print(nX, L.nSectorY, c == 0 ? szName : v.aszName[(c - 1) & 1], gpResultFont, pColour,
              kCentreMiddle);
        char szTime[24];
        if (!v.boSuperSpecial)
            for (int k = 0; k < 8; ++k)
            {
                // The eight sector times come from seven cumulative splits: the first split, then
                // each split minus the one before, then the total minus split 6. For example,
                // splits 1000 and 2100 give a second sector of 1100, shown as "00:11.00".
                const uint32_t uSector = k == 0   ? row.auSplit[0]
                                         : k == 7 ? row.uTotal - row.auSplit[6]
                                                  : row.auSplit[k] - row.auSplit[k - 1];
                FormatTime(szTime, sizeof szTime, uSector);
                Print(nX, L.nSectorY + (k + 1) * L.nSectorStep, szTime, gpResultFont, pColour,
                      kCentreMiddle);
            }
        FormatTime(szTime, sizeof szTime, row.uTotal);
        // The total sits below the eight sectors, in the title font; on a super special it is the
        // only time shown.
        Print(nX, L.nSectorY + 9 * L.nSectorStep, szTime, gpTitleFont, pColour, kCentreMiddle);
    }
}

void DrawStageTimes(const View& v)
{
    // In the against-record mode the split comparison replaces the field's table. The title line
    // with the stage and flag is drawn in both cases.
    if (v.nGameMode == GAME_MODE_AGAINST_RECORD)
        DrawRecordComparison(v);
    else
    {
        Heading(v, DkGetText(kTextStageResults));
        ColumnHeads(v);
        TimeTable(v, gaStageResult);
    }
    TitleLine(v, StageName(v), v.nRally);
}

void DrawRallyStandings(const View& v)
{
    ColumnHeads(v);
    TimeTable(v, gaRallyResult);
    char szLine[96];
    // After the rally's last stage the footer names the rally as complete; before it, the footer
    // shows the standings after the 1-based stage number.
    if (v.boRallyFinished)
    {
        std::snprintf(szLine, sizeof szLine, "%s %s", DkGetText(kTextRallyComplete),
                      RallyName(v.nRally));
        FooterLine(v, szLine, v.nRally);
    }
    else
    {
        std::snprintf(szLine, sizeof szLine, "%s %s %d", DkGetText(kTextRallyStandings),
                      DkGetText(kTextAfterStage), v.nStage + 1);
        FooterLine(v, szLine, v.nRally);
    }
}

void DrawChampionshipStandings(const View& v)
{
    const Layout& L = v.layout;
    const int nColumns = v.nDifficulty > 0 ? kPointsColumns : kPointsColumnsEasy;
    const int nHeadY = L.nColumnHeadY;
    Print(L.nChampionshipPlaceX, nHeadY, DkGetText(kTextPlaceHead), gpResultFont, kWhite,
          kCentreAbove);
    Print(L.nChampionshipNameX, nHeadY, DkGetText(kTextPlayer), gpResultFont, kWhite, kLeftAbove);
    Print(L.nChampionshipTotalX, nHeadY, DkGetText(kTextPointsHead), gpResultFont, kWhite,
          kCentreAbove);
    HorizontalLine(L.nHeadingX, L.nWidth - L.nHeadingX, nHeadY, L.nHeight);
    for (int k = 0; k < nColumns; ++k)
        EndStage_DrawLogo(k, L.nPointsX + k * L.nPointsStep, nHeadY - 2 * L.nHeight / kDesignHeight,
                          ENDSTAGE_LOGO_FLAG, kCentreAbove, TRUE);
    // nColumns + 1 rules sit half a step either side of the column centres, running from the head
    // rule down to the bottom band.
    for (int k = 0; k <= nColumns; ++k)
        VerticalLine(L.nPointsX + k * L.nPointsStep - L.nPointsStep / 2, nHeadY, L.nBottomY,
                     L.nWidth);
    // Names are clipped at the first points column's left rule.
    const DK_RECT names = Rect(L.nChampionshipNameX, L.table.y,
                               L.nPointsX - L.nPointsStep / 2 - L.nChampionshipNameX, L.table.h);
    ForVisibleRows(
        v, TableRows(v),
        [&](int r, int nY)
        {
            const ChampionshipRow& row = gaChampionshipResult[r];
            const bool boLocal = (row.uTotal & 1) != 0;
            const int nWho = row.uWho & RESULT_WHO_MASK;
            const uint8_t* pColour = RowColour(boLocal);
            char szText[16];
            DkSetTextBlitParam(&L.table);
            std::snprintf(szText, sizeof szText, "%d", r + 1);
            Print(L.nChampionshipPlaceX, nY, szText, gpTitleFont, pColour, kCentreMiddle);
            for (int k = 0; k < nColumns; ++k)
            {
                // Rallies after the current one print "-"; run rallies show two-digit points, such
                // as "07".
                if (k > v.nRally)
                    std::snprintf(szText, sizeof szText, "-");
                else
                    std::snprintf(szText, sizeof szText, "%02d", row.aPoints[k]);
                Print(L.nPointsX + k * L.nPointsStep, nY, szText, gpResultFont, pColour,
                      kCentreMiddle);
            }
            // The total is bits 1-7 of uTotal, with bit 0 (the local mark) dropped.
            std::snprintf(szText, sizeof szText, "%d", row.uTotal >> 1);
            Print(L.nChampionshipTotalX, nY, szText, gpTitleFont, pColour, kCentreMiddle);
            DkSetTextBlitParam(&names);
            Print(L.nChampionshipNameX, nY,
                  FittingText(WhoName(v, nWho, boLocal), gpResultFont, names.w).c_str(),
                  gpResultFont, pColour, kLeftMiddle);
        });
    DkSetTextBlitParam(nullptr);
    // Once the championship is over the footer has no flag; otherwise it names the rally just run
    // with its flag.
    if (ChampionshipOver(v.nRally, v.nDifficulty))
        FooterLine(v, DkGetText(kTextChampionshipOver), -1);
    else
    {
        char szLine[96];
        std::snprintf(szLine, sizeof szLine, "%s %s %s", DkGetText(kTextChampionshipStandings),
                      DkGetText(kTextAfterRally), RallyName(v.nRally));
        FooterLine(v, szLine, v.nRally);
    }
}

void DrawOptions(const View& v)
{
    const Layout& L = v.layout;
    const uint8_t uByte = v.frame.uOptionByte;
    // The low nibble is the item count, capped at ENDSTAGE_MAX_ITEMS, and the high nibble the
    // selected index. For example, 0x13 is three items with the middle one selected, at
    // kOptionX[2][1].
    const int nItems = std::min<int>(uByte & 0x0F, ENDSTAGE_MAX_ITEMS);
    const int nSelected = uByte >> 4;
    const int nY = Pixels(kOptionY, L.nHeight);
    for (int i = 0; i < nItems; ++i)
    {
        int nText;
        switch (v.frame.auOptionItems[i])
        {
            case ENDSTAGE_ITEM_RESTART:
                nText = v.nGameMode == GAME_MODE_AGAINST_RECORD ? kTextTryAgain : kTextRestart;
                break;
            case ENDSTAGE_ITEM_CONTINUE:
                nText = kTextContinue;
                break;
            case ENDSTAGE_ITEM_QUIT:
                nText = kTextOptionQuit;
                break;
            // An unknown item is skipped but keeps its slot, so the others stay where a full list
            // would place them.
            default:
                continue;
        }
        const bool boSelected = i == nSelected;
        Print(Pixels(kOptionX[nItems - 1][i], L.nWidth), nY, DkGetText(nText),
              boSelected ? gpResultFont : gpResultGrFont, boSelected ? kWhite : kGrey,
              kCentreMiddle);
    }
    // Sharing the screen, the player whose car the first view shows; the value is a car, so
    // only the two players' numbers name anyone.
    if (v.boSplitScreen && (v.nCameraCar == 0 || v.nCameraCar == 1))
        Print(L.nHeadingX, Y(v, kSplitNameY), v.aszName[v.nCameraCar], gpTitleFont, gaHighlight,
              kLeftMiddle);
}

void DrawSuperSpecial(const View& v)
{
    Heading(v, DkGetText(kTextSuperSpecialHeading));
    const int nPlayer = v.nCurrentPlayer;
    const int nPlayerEntrant = gaPlayerEntry[nPlayer];
    const uint32_t uPlayerTime = EntrantTime(nPlayerEntrant);
    const uint32_t uOpponentTime = EntrantTime(v.nOpponent);
    // Ties go to the player. A missing time is UINT32_MAX, so a driver without one is placed
    // second.
    const bool boPlayerFaster = uPlayerTime <= uOpponentTime;
    for (int n = 0; n < 2; ++n)
    {
        // The left column is labelled winner. The player is drawn there when faster and in the
        // right column when not.
        const bool boPlayer = (n == 0) == boPlayerFaster;
        const int nX = X(v, n == 0 ? kLeftLogoX : kRightLogoX);
        char szLine[64];
        NameAndTime(szLine, sizeof szLine,
                    boPlayer ? v.aszName[nPlayer] : EntrantName(v, v.nOpponent),
                    boPlayer ? uPlayerTime : uOpponentTime);
        Print(nX, Y(v, kDuelLabelY), DkGetText(n == 0 ? kTextWinner : kTextRunnerUp), gpTitleFont,
              kGold, kCentreMiddle);
        Print(nX, Y(v, kDuelNameY), szLine, gpResultFont, boPlayer ? gaHighlight : kWhite,
              kCentreBelow);
        EndStage_DrawLogo(boPlayer ? v.anCarType[nPlayer] : EntrantCarType(v, v.nOpponent), nX,
                          Y(v, kDuelLogoY), ENDSTAGE_LOGO_CAR, kCentreMiddle, TRUE);
    }
    TitleLine(v, RallyName(v.nRally), v.nRally);
}

void DrawOutOfGame(const View& v)
{
    Print(CentreX(v), Y(v, kOutHeadingY), DkGetText(kTextOutHeading), gpTitleFont, kGold,
          kCentreMiddle);
    Print(CentreX(v), Y(v, kOutTextY), DkGetText(v.boCarsCollided ? kTextCarsTouched : kTextTooLow),
          gpResultFont, kWhite, kCentreMiddle);
}

void DrawPrompt(const View& v)
{
    const Layout& L = v.layout;
    const int nTop = Y(v, kPromptBarTop);
    FillPanel(Rect(0, nTop, L.nWidth, Y(v, kPromptBarBottom) - nTop));
    // The tick feeds the prompt its keys.
    DkSectionGuard section;
    DkPromptBox_Render();
}

int RecordPlayer(int nPlayer)
{
    // Any value other than 1 maps to player 0, so the two-entry name and car arrays are never
    // indexed outside their range.
    return nPlayer == 1 ? 1 : 0;
}

void DrawStageRecord(const View& v)
{
    Heading(v, DkGetText(kTextStageRecordHeading));
    const int nPlayer = RecordPlayer(v.frame.nStageRecordPlayer);
    // On the last bonus rally its own text replaces the rally name, and no code line is drawn.
    const char* pszRally =
        v.boLastBonusRally ? DkGetText(kTextLastBonusRally) : RallyName(v.nRally);
    char szStage[96];
    StageLine(v, szStage, sizeof szStage, pszRally);
    char szLine[128];
    std::snprintf(szLine, sizeof szLine, "%s^%s", DkGetText(kTextNewRecord), szStage);
    Print(CentreX(v), Y(v, kFirstLineY), szLine, gpResultFont, kWhite, kCentreMiddle);
    NameAndTime(szLine, sizeof szLine, v.aszName[nPlayer], PlayerStageTime(nPlayer));
    Print(CentreX(v), Y(v, kNameLineY), szLine, gpResultFont, gaHighlight, kCentreMiddle);
    if (!v.boLastBonusRally)
        CodeLine(v, v.frame.aCode[ENDSTAGE_CODE_STAGE_RECORD]);
    for (int32_t xX : {kLeftLogoX, kRightLogoX})
        EndStage_DrawLogo(v.anCarType[nPlayer], X(v, xX), Y(v, kNameLineY), ENDSTAGE_LOGO_CAR,
                          kCentreMiddle, TRUE);
}

uint32_t PlayerRallyTotal(int nPlayer)
{
    const ResultRow* pRow = LocalRow(gaRallyResult, nPlayer);
    // UINT32_MAX when the player has no local row in the rally table, which prints as dashes.
    return pRow != nullptr ? pRow->uTime : UINT32_MAX;
}

void DrawRallyRecord(const View& v)
{
    Heading(v, DkGetText(kTextRallyRecordHeading));
    const int nPlayer = RecordPlayer(v.frame.nRallyRecordPlayer);
    const int nPosition = v.frame.anRallyRecord[nPlayer];
    char szFirst[64];
    // A place above 0 shows the records place text with that place; 0 or below shows the new
    // record text.
    if (nPosition > 0)
        std::snprintf(szFirst, sizeof szFirst, "%s %s", DkGetText(kTextRecordsPlace),
                      PlaceText(nPosition));
    else
        std::snprintf(szFirst, sizeof szFirst, "%s", DkGetText(kTextNewRecord));
    char szLine[128];
    std::snprintf(szLine, sizeof szLine, "%s^%s", szFirst, RallyName(v.nRally));
    Print(CentreX(v), Y(v, kFirstLineY), szLine, gpResultFont, kWhite, kCentreMiddle);
    NameAndTime(szLine, sizeof szLine, v.aszName[nPlayer], PlayerRallyTotal(nPlayer));
    Print(CentreX(v), Y(v, kNameLineY), szLine, gpResultFont, gaHighlight, kCentreMiddle);
    CodeLine(v, v.frame.aCode[ENDSTAGE_CODE_RALLY_RECORD]);
}

void DrawChampionshipRecord(const View& v)
{
    Heading(v, DkGetText(kTextChampionshipRecordHeading));
    PointsLine(v, kFirstLineY);
    const int nPosition = v.frame.nChampionshipPosition;
    char szLine[96];
    // Same choice as the rally record, with both texts picked by the clamped difficulty.
    if (nPosition > 0)
        std::snprintf(szLine, sizeof szLine, "%s %s",
                      DkGetText(kTextChampionshipPlaceFirst + Difficulty(v)), PlaceText(nPosition));
    else
        std::snprintf(szLine, sizeof szLine, "%s",
                      DkGetText(kTextChampionshipRecordFirst + Difficulty(v)));
    Print(CentreX(v), Y(v, kSecondLineY), szLine, gpResultFont, kWhite, kCentreMiddle);
    CodeLine(v, v.frame.aCode[ENDSTAGE_CODE_CHAMPIONSHIP_RECORD]);
}

void DrawStageEntry(const View& v)
{
    Heading(v, DkGetText(kTextStageEntryHeading));
    char szLine[128];
    StageLine(v, szLine, sizeof szLine, RallyName(v.nRally));
    Print(CentreX(v), Y(v, kFirstLineY), szLine, gpResultFont, kWhite, kCentreMiddle);
    NameAndTime(szLine, sizeof szLine, v.aszName[0], PlayerStageTime(0));
    Print(CentreX(v), Y(v, kSecondLineY), szLine, gpResultFont, gaHighlight, kCentreMiddle);
    EntryCodeLine(v, v.frame.aCode[ENDSTAGE_CODE_STAGE_ENTRY]);
}

void DrawRallyEntry(const View& v)
{
    Heading(v, DkGetText(kTextRallyEntryHeading));
    Print(CentreX(v), Y(v, kFirstLineY), RallyName(v.nRally), gpResultFont, kWhite, kCentreMiddle);
    char szLine[64];
    NameAndTime(szLine, sizeof szLine, v.aszName[0], PlayerRallyTotal(0));
    Print(CentreX(v), Y(v, kSecondLineY), szLine, gpResultFont, gaHighlight, kCentreMiddle);
    EntryCodeLine(v, v.frame.aCode[ENDSTAGE_CODE_RALLY_ENTRY]);
}

void DrawChampionshipEntry(const View& v)
{
    Heading(v, DkGetText(kTextChampionshipEntryHeading));
    PointsLine(v, kFirstLineY);
    EntryCodeLine(v, v.frame.aCode[ENDSTAGE_CODE_CHAMPIONSHIP_ENTRY]);
}

void DrawBonusUnlocked(const View& v)
{
    Heading(v, DkGetText(kTextBonusHeading));
    Print(CentreX(v), Y(v, kFirstLineY), DkGetText(kTextWellDone), gpTitleFont, gaHighlight,
          kCentreMiddle);
    Print(CentreX(v), Y(v, kSecondLineY), DkGetText(kTextBonusOpened), gpResultFont, kWhite,
          kCentreMiddle);
    Print(CentreX(v), Y(v, kCodeLineY), RallyName(v.nRally), gpTitleFont, kGold, kCentreMiddle);
    // The same rally flag is drawn on both sides of the rally name.
    for (int32_t xX : kBonusFlagX)
        EndStage_DrawLogo(v.nRally, X(v, xX), Y(v, kCodeLineY), ENDSTAGE_LOGO_FLAG, kCentreMiddle,
                          TRUE);
}

void DrawTurnTime(const View& v)
{
    Heading(v, DkGetText(kTextStageResults));
    TitleLine(v, StageName(v), v.nRally);
    const int nPlayer = v.nCurrentPlayer;
    char szLine[64];
    // The driver number is 1-based: player 0 is shown as 1.
    std::snprintf(szLine, sizeof szLine, "%s %d", DkGetText(kTextTurnDriver), nPlayer + 1);
    Print(CentreX(v), Y(v, kFirstLineY), szLine, gpTitleFont, kWhite, kCentreMiddle);
    NameAndTime(szLine, sizeof szLine, v.aszName[nPlayer], PlayerStageTime(nPlayer));
    Print(CentreX(v), Y(v, kNameLineY), szLine, gpResultFont, gaHighlight, kCentreMiddle);
    for (int32_t xX : {kLeftLogoX, kRightLogoX})
        EndStage_DrawLogo(v.anCarType[nPlayer], X(v, xX), Y(v, kNameLineY), ENDSTAGE_LOGO_CAR,
                          kCentreMiddle, TRUE);
}

void DrawChampionshipComplete(const View& v)
{
    Print(CentreX(v), Y(v, kMessageHeadingY), DkGetText(kTextChampionshipWon), gpTitleFont,
          gaHighlight, kCentreMiddle);
    int anText[2];
    // Places 1-3 get their own pair of texts. Place 0 (player not found) and places from 4 on get
    // the difficulty's low-place text.
    switch (gnPlayerPlace[0])
    {
        case 1:
            anText[0] = kTextChampion;
            anText[1] = kTextChampionMore;
            break;
        case 2:
            anText[0] = kTextSecond;
            anText[1] = kTextOnThePodium;
            break;
        case 3:
            anText[0] = kTextThird;
            anText[1] = kTextOnThePodium;
            break;
        default:
            anText[0] = kTextPlacedLowFirst + Difficulty(v);
            anText[1] = kTextPlacedLow;
            break;
    }
    for (int n = 0; n < 2; ++n)
        Print(CentreX(v), Y(v, kMessageY[n]), DkGetText(anText[n]), gpResultFont, kWhite,
              kCentreMiddle);
}

void DrawNextRally(const View& v)
{
    char szLine[96];
    std::snprintf(szLine, sizeof szLine, "%s %s", DkGetText(kTextNextRally),
                  RallyName(v.nRally + 1));
    Print(CentreX(v), Y(v, kMessageY[0]), szLine, gpTitleFont, kGold, kCentreMiddle);
    Print(CentreX(v), Y(v, kMessageY[1]), DkGetText(kTextNextRallyFirst + Difficulty(v)),
          gpResultFont, kWhite, kCentreMiddle);
}

// A network table: place, name (with the stage wins in the single-stage mode) and time, the
// local player's row in the highlight colour.
void NetworkTable(const View& v, bool boWins)
{
    // Every row is drawn from row 0 with no scrolling or clip; there are at most 8.
    const Layout& L = v.layout;
    for (int r = 0; r < v.nNetRows; ++r)
    {
        const NetRow& row = v.aNet[r];
        const int nY = L.nFirstRowY + r * L.nRowHeight;
        const uint8_t* pColour = RowColour(row.boLocal);
        char szText[kNameSize + 16];
        // For example, "name(3)" for a player with three stage wins.
        if (boWins)
            std::snprintf(szText, sizeof szText, "%s(%d)", row.szName, row.nWins);
        else
            std::snprintf(szText, sizeof szText, "%s", row.szName);
        char szPlace[12];
        std::snprintf(szPlace, sizeof szPlace, "%d", r + 1);
        Print(L.nPlaceX, nY, szPlace, gpTitleFont, pColour, kCentreMiddle);
        Print(L.nNameX, nY, szText, gpResultFont, pColour, kLeftMiddle);
        char szTime[24];
        FormatTime(szTime, sizeof szTime, row.uTime, true);
        Print(L.nTimeX, nY, szTime, gpResultFont, pColour, kRightMiddle);
    }
}

void DrawNetworkStage(const View& v)
{
    Heading(v, DkGetText(kTextStageResults));
    // Wins are shown only in the against-record mode.
    NetworkTable(v, v.nGameMode == GAME_MODE_AGAINST_RECORD);
    TitleLine(v, StageName(v), -1);
}

void DrawNetworkRally(const View& v)
{
    Heading(v, DkGetText(kTextRallyStandings));
    NetworkTable(v, false);
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, "%s %d", DkGetText(kTextAfterStage), v.nStage + 1);
    FooterLine(v, szLine, -1);
}

void DrawNetworkFinal(const View& v)
{
    Heading(v, kFinalResults);
    Print(CentreX(v), Y(v, kMessageY[0]), DkGetText(kTextWinner), gpTitleFont, kGold,
          kCentreMiddle);
    // Row 0 is the first place. DrawScreen calls this only when at least one row was copied.
    const NetRow& row = v.aNet[0];
    char szLine[64];
    NameAndTime(szLine, sizeof szLine, row.szName, row.uTime);
    Print(CentreX(v), Y(v, kMessageY[1]), szLine, gpResultFont, RowColour(row.boLocal),
          kCentreBelow);
}

void DrawTurnContinue(const View& v)
{
    Print(CentreX(v), Pixels(kOptionY, v.layout.nHeight), DkGetText(kTextContinue), gpResultFont,
          kWhite, kCentreMiddle);
}

void DrawChat(const View& v, bool boHost)
{
    const Layout& L = v.layout;
    const EndStageFrame& f = v.frame;
    const int nCursor = f.uChatCursor;
    // The heading turns gold while the cursor is on the chat row.
    Heading(v, DkGetText(kTextChatHeading),
            nCursor == ENDSTAGE_ROW_CHAT ? static_cast<const uint8_t*>(kGold) : kWhite);
    const auto rowColour = [&](int nRow) -> const uint8_t*
    { return nCursor == nRow ? kGold : kWhite; };
    // The next-rally panel sits beside the chat in the against-record mode or after the last
    // stage; otherwise the chat panel widens to the right side.
    const bool boChoices = v.nGameMode == GAME_MODE_AGAINST_RECORD || v.boLastStage;
    if (f.boPanelShown)
    {
        const int nLeft = X(v, kChatLeft);
        const int nRight = X(v, boChoices ? kChatRightBeside : kChatRightAlone);
        const int nTop = Y(v, kChatTop);
        const int nBottom = Y(v, kChatBottom);
        FillPanel(Rect(nLeft, nTop, nRight - nLeft, nBottom - nTop));
        const DK_RECT clip = Rect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
        const int nSkip = L.nWidth <= 320 ? kChatSkipSmall : L.nWidth <= 512 ? kChatSkipMiddle : 0;
        const int nPitch = Y(v, kChatPitch);
        const int nX = X(v, kChatTextX);
        int nY = Y(v, kChatLinesY);
        // The lines end as far in from the panel's right side as they begin from its left, each
        // cut after its last whole letter there; the input line keeps its end, where the player
        // types, in view.
        const int nRoom = nRight - nX - (nX - nLeft);
        DkSetTextBlitParam(&clip);
        // Lines go downward by the pitch from the oldest line shown to the newest.
        for (int n = nSkip; n < kChatLines; ++n, nY += nPitch)
            PrintLine(nX, nY, FittingText(v.aszChat[n], gpResultFont, nRoom).c_str(), gpResultFont,
                      v.anChatOrigin[n] == 1 ? kWhite : kGold, kLeftBelow);
        gboChatCursorShown = !gboChatCursorShown;
        // DkFittingEnd's offset drops leading characters so that the typed end stays visible
        // within nRoom; "." is the cursor appended on alternate frames.
        std::string input = v.szChatInput + DkFittingEnd(v.szChatInput, ".", gpResultFont, nRoom);
        if (gboChatCursorShown)
            input += '.';
        // nY is one pitch past the last chat line after the loop, so the input line sits one and a
        // half pitches below it.
        PrintLine(nX, nY + nPitch / 2, input.c_str(), gpResultFont, rowColour(ENDSTAGE_ROW_CHAT),
                  kLeftBelow);
        DkSetTextBlitParam(nullptr);
        if (boChoices)
        {
            const int nChoiceLeft = X(v, kChoiceLeft);
            FillPanel(Rect(nChoiceLeft, nTop, X(v, kChoiceRight) - nChoiceLeft,
                           Y(v, kChoiceBottom) - nTop));
            const int nChoiceX = X(v, kChoiceX);
            Print(nChoiceX, Y(v, kChoiceHeadingY), DkGetText(kTextNextChoice), gpResultFont, kWhite,
                  kLeftMiddle);
            char szRow[96];
            std::snprintf(szRow, sizeof szRow, "%s: %s", DkGetText(kTextRally),
                          RallyName(f.nNextRally));
            Print(nChoiceX, Y(v, kChoiceRallyY), szRow, gpResultFont, rowColour(ENDSTAGE_ROW_RALLY),
                  kLeftMiddle);
            if (v.nGameMode == GAME_MODE_AGAINST_RECORD)
            {
                // The last stage of an odd rally is its super special.
                const bool boSuper =
                    f.nNextRally % 2 == 1 && f.nNextRally <= 7 && f.nNextStage == 6;
                if (boSuper)
                    std::snprintf(szRow, sizeof szRow, "%s: SS", DkGetText(kTextStage));
                else
                    std::snprintf(szRow, sizeof szRow, "%s: %d", DkGetText(kTextStage),
                                  f.nNextStage + 1);
                Print(nChoiceX, Y(v, kChoiceStageY), szRow, gpResultFont,
                      rowColour(ENDSTAGE_ROW_STAGE), kLeftMiddle);
            }
        }
    }
    const int nY = Pixels(kOptionY, L.nHeight);
    // The host can continue or quit; a guest has only quit, centred.
    if (boHost)
    {
        Print(X(v, kChatContinueX), nY, DkGetText(kTextContinue), gpResultFont,
              rowColour(ENDSTAGE_ROW_CONTINUE), kCentreMiddle);
        Print(X(v, kChatQuitX), nY, DkGetText(kTextQuit), gpResultFont,
              rowColour(ENDSTAGE_ROW_QUIT), kCentreMiddle);
    }
    else
        Print(CentreX(v), nY, DkGetText(kTextQuit), gpResultFont, rowColour(ENDSTAGE_ROW_QUIT),
              kCentreMiddle);
}

void DrawScreen(const View& v)
{
    switch (v.frame.nScreen)
    {
        case ENDSTAGE_STAGE_TIMES:
            DrawStageTimes(v);
            break;
        case ENDSTAGE_RALLY_STANDINGS:
            DrawRallyStandings(v);
            break;
        case ENDSTAGE_CHAMPIONSHIP_STANDINGS:
            DrawChampionshipStandings(v);
            break;
        case ENDSTAGE_OPTIONS:
            DrawOptions(v);
            break;
        case ENDSTAGE_SAVE:
            SaveGame_Draw();
            break;
        case ENDSTAGE_SUPER_SPECIAL:
            DrawSuperSpecial(v);
            break;
        case ENDSTAGE_OUT_OF_GAME:
            DrawOutOfGame(v);
            break;
        case ENDSTAGE_QUIT_PROMPT:
        case ENDSTAGE_RESTART_PROMPT:
            DrawPrompt(v);
            break;
        case ENDSTAGE_STAGE_RECORD:
            DrawStageRecord(v);
            break;
        case ENDSTAGE_RALLY_RECORD:
            DrawRallyRecord(v);
            break;
        case ENDSTAGE_CHAMPIONSHIP_RECORD:
            DrawChampionshipRecord(v);
            break;
        case ENDSTAGE_STAGE_ENTRY:
            DrawStageEntry(v);
            break;
        case ENDSTAGE_RALLY_ENTRY:
            DrawRallyEntry(v);
            break;
        case ENDSTAGE_CHAMPIONSHIP_ENTRY:
            DrawChampionshipEntry(v);
            break;
        case ENDSTAGE_BONUS_UNLOCKED:
            DrawBonusUnlocked(v);
            break;
        case ENDSTAGE_TURN_TIME:
            DrawTurnTime(v);
            break;
        case ENDSTAGE_CHAMPIONSHIP_COMPLETE:
            DrawChampionshipComplete(v);
            break;
        case ENDSTAGE_NEXT_RALLY:
            DrawNextRally(v);
            break;
        // The network tables exist once the results of a network game are built.
        case ENDSTAGE_NET_STAGE:
            if (v.nNetRows > 0)
                DrawNetworkStage(v);
            break;
        case ENDSTAGE_NET_RALLY:
            if (v.nNetRows > 0)
                DrawNetworkRally(v);
            break;
        case ENDSTAGE_NET_FINAL:
            if (v.nNetRows > 0)
                DrawNetworkFinal(v);
            break;
        case ENDSTAGE_TURN_CONTINUE:
            DrawTurnContinue(v);
            break;
        case ENDSTAGE_NET_CHAT_HOST:
        case ENDSTAGE_NET_CHAT_GUEST:
            DrawChat(v, v.frame.nScreen == ENDSTAGE_NET_CHAT_HOST);
            break;
        // Unlisted screen numbers, and ENDSTAGE_LEAVING, draw nothing beyond the bands.
        default:
            // No drawer for 0, 7 and 11.
            break;
    }
}

// The screens over the translucent backdrop: the tables and messages, not the option list, the
// prompts or the network screens.
bool HasBackdrop(int nScreen)
{
    // Screens from the stage times to the next rally message, less the listed exclusions, get the
    // backdrop; screen numbers above ENDSTAGE_NEXT_RALLY never do.
    return nScreen >= ENDSTAGE_STAGE_TIMES && nScreen <= ENDSTAGE_NEXT_RALLY &&
           nScreen != ENDSTAGE_OPTIONS && nScreen != 7 && nScreen != ENDSTAGE_QUIT_PROMPT &&
           nScreen != ENDSTAGE_RESTART_PROMPT && nScreen != ENDSTAGE_LEAVING;
}

} // namespace

void ResultsScreen_ComputeLayout(int nWidth, int nHeight)
{
    // Until this runs, or after the test reset, each frame builds its layout from the display's
    // current size.
    gLayout = MakeLayout(nWidth, nHeight);
}

void ResultsScreen_Draw(void)
{
    // Draws nothing during the second player's turn or without a display, so the highlight phase
    // does not advance then.
    if (gboSecondPlayerTurn || d2d == nullptr)
        return;
    View& v = gView;
    TakeView(v);
    DkSetTextBlitOrder(1);
    const Layout& L = v.layout;
    if (HasBackdrop(v.frame.nScreen) && CanBlend())
    {
        const int nTop = Pixels(kTopBandEnd, L.nHeight);
        // The backdrop spans from the top band's end to the bottom band's start, so the black
        // bands drawn next do not overlap it.
        Fill(Rect(0, nTop, L.nWidth, L.nBottomY - nTop), kTranslucentBlack);
    }
    // Steps the highlight and draws both bands, so this frame's texts use the just-stepped colour.
    ResultsScreen_StepColourFade(0);
    // For the ticks after a change of screen only the bands.
    if (v.frame.uWait == 0)
        DrawScreen(v);
    DkSetTextBlitOrder(2);
}

void ResultsScreen_StepColourFade(int nBands)
{
    // For example, phase 3 is pair 0 at step 3: red 255 + (-12 * 3 / 8) = 251 and green 209 +
    // (-125 * 3 / 8) = 163. Phase 11 is pair 1 at step 3: red 247 and green 130. Division
    // truncates toward zero.
    const int nPair = gnPhase / kCycleHalf;
    const int nStep = gnPhase % kCycleHalf;
    for (int c = 0; c < 3; ++c)
    {
        const int nFrom = kCycleColours[nPair][c];
        const int nTo = kCycleColours[nPair + 1][c];
        gaHighlight[c] = static_cast<uint8_t>(nFrom + (nTo - nFrom) * nStep / kCycleHalf);
    }
    gaHighlight[3] = 255;
    gnPhase = (gnPhase + 1) % kCyclePhases;
    // The colour steps even without a display, but the bands need one.
    if (d2d == nullptr)
        return;
    const int nWidth = d2d->nWidth, nHeight = d2d->nHeight;
    // nBands 1 draws only the top band, 2 only the bottom band, and any other value both.
    if (nBands != 2)
        Fill(Rect(0, 0, nWidth, Pixels(kTopBandEnd, nHeight)), kBlack);
    if (nBands != 1)
    {
        const int nTop = Pixels(kBottomBandStart, nHeight);
        Fill(Rect(0, nTop, nWidth, nHeight - nTop), kBlack);
    }
}

void ResultsScreen_GetHighlightColour(uint8_t aColour[4])
{
    // Copies all four bytes, alpha included, which is always 255 after the first step.
    std::memcpy(aColour, gaHighlight, 4);
}

void ResultsScreen_ShowModeMessage(void)
{
    if (d2d == nullptr)
        return;
    // Reads the game data directly, without TakeView or the critical section, and prints at the
    // heading's place.
    const int nRally = GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
    char szLine[96];
    if (ChampionshipOver(nRally, GameData_GetDifficulty()))
        std::snprintf(szLine, sizeof szLine, "%s", DkGetText(kTextChampionshipOver));
    else
        std::snprintf(szLine, sizeof szLine, "%s %s", DkGetText(kTextRallyComplete),
                      RallyName(nRally));
    Print(Pixels(kHeadingX, d2d->nWidth), Pixels(kTopBandEnd, d2d->nHeight), szLine, gpTitleFont,
          kGold, kLeftAbove);
}

void EndStage_DrawLogo(int nIndex, int nX, int nY, int nSet, int nJustify, BOOL boScaled)
{
    // The same draw with no clip rectangle.
    DrawLogoClipped(nIndex, nX, nY, nSet, nJustify, boScaled, nullptr);
}

void EndStage_LoadLogos(void)
{
    // Either texture may remain null when its file is missing; logos from that texture are then
    // skipped.
    gpLogoTexture = LoadLogoTexture(kLogoFile);
    gpSeparateLogoTexture = LoadLogoTexture(kSeparateLogoFile);
}

void EndStage_DrawResultsFrame(void)
{
    // Works apart from TakeView: only the finish-line rows, rally, stage and super special flag
    // are refreshed in gView. The rest of gView keeps what the last frame copied.
    if (d2d == nullptr)
        return;
    View& v = gView;
    {
        // The table is built and copied while the tick is kept out: the remote players' times,
        // who has finished and the players' records are the tick's.
        DkSectionGuard section;
        Results_BuildFinishLine();
        CopyNetworkTable(v, gaNetFinishTable, gnNetFinishRows);
        const uint8_t uSelection = GameData_GetByte(GD_STAGE_SELECTION);
        v.nRally = uSelection & 0x0F;
        v.nStage = uSelection >> 4;
        v.boSuperSpecial = IsSuperSpecialStage() != FALSE;
    }
    // Built fresh from the display rather than taken from the cached gLayout.
    v.layout = MakeLayout(d2d->nWidth, d2d->nHeight);
    Heading(v, DkGetText(kTextStageResults));
    NetworkTable(v, false);
    TitleLine(v, StageName(v), v.nRally);
}

void ResultsScreen_ResetForTests(void)
{
    // Restores the state to its start: highlight at kHighlightStart, phase 0, layout uncomputed
    // and no textures or print hooks.
    std::memcpy(gaHighlight, kHighlightStart, sizeof gaHighlight);
    gnPhase = 0;
    gLayout = {};
    gView = {};
    gboChatCursorShown = false;
    gpLogoTexture = nullptr;
    gpSeparateLogoTexture = nullptr;
    gpfnPrint = nullptr;
    gpfnPrintLine = nullptr;
}

void ResultsScreen_SetPrinterForTests(RESULTS_PRINT_FN pfnPrint)
{
    // One function serves both hooks, so tests capture wrapped prints and single-line prints
    // alike.
    gpfnPrint = pfnPrint;
    gpfnPrintLine = pfnPrint;
}
