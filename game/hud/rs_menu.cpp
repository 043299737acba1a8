#include "game/hud/rs_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_menu.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/display/dk_surf.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/movies/dk_video.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/gamedata.h"
#include "game/data/soundvol.h"
#include "game/hud/screenfrac.h"
#include "game/race/gameflow.h"
#include "game/race/keys.h"
#include "game/vehicle/le_bytes.h"

namespace
{

// --- Levels, lessons and texts

constexpr int kLevels = SCHOOL_LEVELS;
constexpr int kMaxLessons = SCHOOL_MAX_LESSONS;
constexpr int kLastLevel = kLevels - 1;

constexpr int kTextSchool = 46;
constexpr int kTextLevels[kLevels] = {47, 48, 49};
constexpr int kTextExit = 50;
constexpr int kTextLessons[kLevels][kMaxLessons] = {
    {51, 52, 53, -1, -1}, {54, 55, 56, 57, -1}, {54, 55, 56, 57, 58}};
constexpr int kTextCongratulations = 120;
constexpr int kTextTotal = 124;
constexpr int kTextLevelDone[kLevels] = {246, 247, 248};
constexpr int kTextMarkHead = 278;
// The results' rows: the category's text and the mark (of the eight) it shows. The last row's
// text depends on the lesson.
constexpr int kRows = 7;
constexpr int kRowTexts[kRows - 1] = {279, 280, 281, 282, 283, 284};
constexpr int kRowMarks[kRows] = {0, 1, 2, 3, 4, 5, 7};
constexpr int kTextInstruction = 285;
constexpr int kTextSetupInstruction = 286;
constexpr int kTextPassMark = 291;
constexpr const char* kInvalidCategory = "------INVALID CATEGORY-----";
constexpr int kInvalidMark = 100;
constexpr int kMarkOutOf = 10;
// The lesson of level 2 without an instruction row.
constexpr int kShortLessonLevel = 2;
constexpr int kShortLessonTask = 2;

// Item ids: the main menu's levels and exit, each level menu's lessons.
constexpr int kFirstLevelId = 1;
constexpr int kExitId = kFirstLevelId + kLevels;
constexpr int kFirstLessonId = 1;

// The selection's and the progress's fields.
constexpr uint8_t kPageBits = 0x07;
constexpr int kLevelShift = 3;
constexpr uint8_t kLevelBits = 0x18;
constexpr int kTaskShift = 5;
constexpr uint8_t kOpenLevelBits = 0x03;
constexpr int kOpenTaskShift = 2;
constexpr uint8_t kOpenTaskBits = 0x1C;
// Player 1's car-type byte: bit 4 the gearbox, which the lessons start without.
constexpr uint8_t kGearboxBit = 0x10;

// --- Files

constexpr const char* kDataFolder = "\\Game\\RallSchl";
constexpr const char* kDefaultDataRoot = "Q:\\Game\\RallSchl";
constexpr const char* kDisplayPalette = "ini\\schlpal.pal";
constexpr int kScreenIndex = 2; // 640x480
constexpr int kFontTable = 7;

enum Font
{
    FONT_BLACK,
    FONT_GREY,
    FONT_RED,
    FONT_BOLD,
    FONT_BOLD_TOTALS,
    FONT_WRITING,
    FONT_COMPLETE,
    FONTS
};
constexpr const char* kFontFiles[FONTS] = {
    "FONTS\\BLAKTIP.FON", "FONTS\\GREYTIP.FON", "FONTS\\REDTIP.FON",  "FONTS\\CO_BOLD.FON",
    "FONTS\\CO_BOLD.FON", "FONTS\\FATWRIT.FON", "FONTS\\COM_FONT.FON"};
// The completion page's font comes with its page.
constexpr int kStartFonts = FONT_COMPLETE;

enum Picture
{
    PICTURE_PASS,
    PICTURE_FAIL,
    PICTURE_RESULTS,
    PICTURE_BACKDROP,
    PICTURE_LOGO,
    PICTURE_VIDEO,
    PICTURE_COMPLETE,
    PICTURE_TICK,
    PICTURES
};
constexpr const char* kPictureFiles[PICTURES] = {"IMAGES\\RESULTS\\PASSFAIL\\PASS.BMP",
                                                 "IMAGES\\RESULTS\\PASSFAIL\\FAIL.BMP",
                                                 "IMAGES\\RESULTS\\RESULTS.BMP",
                                                 "IMAGES\\MENU\\RSBACK.BMP",
                                                 "IMAGES\\MENU\\RSLOGO.BMP",
                                                 "IMAGES\\MENU\\VIDEO001.BMP",
                                                 "IMAGES\\MENU\\COM_BACK.BMP",
                                                 "IMAGES\\MENU\\TICK.BMP"};
// The completion page's pictures come with its page.
constexpr int kStartPictures = PICTURE_COMPLETE;
// Surfaces that keep the files' colour indices.
constexpr uint32_t kPictureFlags = ITS_CREATE_SURFACE | ITS_KEEP_INDICES;

constexpr int kAnimationFrames = 31;
constexpr int kLastAnimationFrame = kAnimationFrames - 1;
constexpr int kWipeFrames = 22;

enum SchoolPalette
{
    PALETTE_RESULTS,
    PALETTE_CABIN,
    PALETTE_COMPLETE,
    PALETTES
};
constexpr const char* kPaletteFiles[PALETTES] = {"palettes\\results.pal", "palettes\\cabin.pal",
                                                 "palettes\\complet.pal"};

constexpr const char* kSampleNames[SCHOOLMENU_WAVES] = {"WHEEL", "UPDOWN", "TOGGLE", "SELECT",
                                                        "BACK"};
constexpr int kSampleRate = 11025;
constexpr int kSampleBits = 16;
constexpr int kMenuChannel = 0;
constexpr int kMenuVolume = 32000;
constexpr int kPlayVolume = 32767;
constexpr int kCommentaryVolume = 32000;

constexpr const char* kIntroMovie = "\\game\\rallschl\\avi\\zoom.avi";
constexpr const char* kLessonMovies = "\\game\\rallschl\\";
constexpr const char* kLevelFolders[kLevels] = {"AVI\\EASY\\", "AVI\\MEDIUM\\", "AVI\\HARD\\"};
constexpr const char* kLanguageFolders[] = {"ENGLISH\\", "FRENCH\\", "GERMAN\\", "SPANISH\\",
                                            "ITALIAN\\"};
constexpr int kLanguages = static_cast<int>(sizeof kLanguageFolders / sizeof kLanguageFolders[0]);
constexpr DK_RECT kLessonMovieRect = {80, 32, 320, 208};

// --- Screen

constexpr int32_t kWipeFull = 255;
// The wipe runs over 12 frames at 50 ticks a second, 6 at 25.
constexpr int kWipeFrames50 = 12;
constexpr int kWipeFrames25 = 6;
// The fan and the plant move a frame every 56 ms of the wall clock.
constexpr uint32_t kFrameMs = 56;

constexpr int kLeft = 0x11;
constexpr int kCentre = 0x12;
constexpr int kRight = 0x13;

struct PixelPoint
{
    int x, y;
};
constexpr PixelPoint kFanAt = {367, 184};
constexpr PixelPoint kPlantAt = {183, 130};
constexpr PixelPoint kLogoAt = {454, 96};
constexpr PixelPoint kWipeAt = {444, 66};
constexpr PixelPoint kStampAt = {236, 320};

constexpr int32_t kTitleX = FfFromDecimal(0.82);
constexpr int32_t kTitleY = FfFromDecimal(0.2);
constexpr int32_t kItemsY = FfFromDecimal(0.3);
constexpr int32_t kMainItemsY = FfFromDecimal(0.4);
constexpr int32_t kItemGap = FfFromDecimal(0.003);
constexpr int32_t kMainLastY = FfFromDecimal(0.55);

constexpr int32_t kResultsX = FfFromDecimal(0.3);
constexpr int32_t kResultsY = FfFromDecimal(0.24);
constexpr int32_t kMarksX = FfFromDecimal(0.84);
constexpr int32_t kRowsY = FfFromDecimal(0.29);
constexpr int32_t kRowStep = FfFromDecimal(0.058);
constexpr int32_t kTotalX = FfFromDecimal(0.75);
constexpr int32_t kTotalY = FfFromDecimal(0.808);
constexpr int32_t kPassLineX = FfFromDecimal(0.753);
constexpr int32_t kPassLineY = FfFromDecimal(0.87);

constexpr int32_t kCompleteX = FfFromDecimal(0.3);
constexpr int32_t kCompleteTitleY = FfFromDecimal(0.321);
constexpr int32_t kCompleteLessonY = FfFromDecimal(0.381);
constexpr int32_t kCompleteStep = FfFromDecimal(0.063);
constexpr int32_t kTickX = FfFromDecimal(0.649);
constexpr int32_t kTickY = FfFromDecimal(0.348);
constexpr int32_t kCompleteCentreX = FfFromDecimal(0.5);
constexpr int32_t kLevelDoneY = FfFromDecimal(0.658);
constexpr int32_t kCongratulationsY = FfFromDecimal(0.771);

// --- Module state

struct School
{
    BOOL boInitialised = FALSE;
    BOOL boExitRequested = FALSE;
    BOOL boFinished = FALSE;
    BOOL boAbandoned = FALSE;
    // The school is being left (its exit item, or the last level completed).
    BOOL boLeavingSchool = FALSE;
    // The results or completion page is being left.
    BOOL boLeaving = FALSE;
    BOOL boLessonChosen = FALSE;
    // The page's keys are live (reported once to an input script).
    BOOL boKeysLive = FALSE;
    uint8_t uWipe = 0; // the wipe's handle; its slot remembers this byte's address
    int32_t nWipe = 0;
    int nFrame = 0;
    int nFrameStep = 1;
    uint32_t uFrameMs = 0;
    int nTyped = 0;
    int nTypedOf = 0;
    const DK_MENU* pTypedMenu = nullptr;
    int nCompletedLevel = 0;
    int nLastWave = -1;
    int nChooseFrames = 0;
    DK_MENU* pCurrent = nullptr;
    const DK_PALETTE_ENTRY* pShownPalette = nullptr;
};
School g;
SchoolMenuTexts gTexts;
SCHOOLMENU_MOVIE_FN gpfnPlayMovie = nullptr;

struct Assets
{
    DK_FONT* apFonts[FONTS] = {};
    DK_SURFACE* apPictures[PICTURES] = {};
    DK_SURFACE* apFan[kAnimationFrames] = {};
    DK_SURFACE* apPlant[kAnimationFrames] = {};
    DK_SURFACE* apWipe[kWipeFrames] = {};
};
Assets gAssets;
DK_PALETTE_ENTRY gaDisplayPalette[256];
DK_PALETTE_ENTRY gaPalettes[PALETTES][256];

DK_MENU gMainMenu;
DK_MENU gaLevelMenus[kLevels];

// The one sound table of the four menus: moved, changed, nothing on a submenu, and back (which
// leaves the school from the main menu).
constexpr DK_MENU_FEEDBACK kMenuSounds = {SchoolMenu_PlayMoveSound, SchoolMenu_PlayToggleSound,
                                          nullptr, SchoolMenu_LeaveOrChoose};

// --- The records

int Page()
{
    return GameData_GetByte(GD_SCHOOL_SELECTION) & kPageBits;
}

int Level()
{
    return (GameData_GetByte(GD_SCHOOL_SELECTION) & kLevelBits) >> kLevelShift;
}

int Task()
{
    return GameData_GetByte(GD_SCHOOL_SELECTION) >> kTaskShift;
}

void SetLesson(int nLevel, int nTask)
{
    const uint8_t uPage = GameData_GetByte(GD_SCHOOL_SELECTION) & kPageBits;
    GameData_SetByte(GD_SCHOOL_SELECTION,
                     static_cast<uint8_t>(uPage | ((nLevel << kLevelShift) & kLevelBits) |
                                          (nTask << kTaskShift)));
}

int OpenLevel()
{
    return GameData_GetByte(GD_SCHOOL_PROGRESS) & kOpenLevelBits;
}

int OpenTask()
{
    return (GameData_GetByte(GD_SCHOOL_PROGRESS) & kOpenTaskBits) >> kOpenTaskShift;
}

void SetProgress(int nLevel, int nTask)
{
    const uint8_t uKept = GameData_GetByte(GD_SCHOOL_PROGRESS) & ~(kOpenLevelBits | kOpenTaskBits);
    GameData_SetByte(GD_SCHOOL_PROGRESS,
                     static_cast<uint8_t>(uKept | (nLevel & kOpenLevelBits) |
                                          ((nTask << kOpenTaskShift) & kOpenTaskBits)));
}

bool ValidLevel(int nLevel)
{
    return nLevel >= 0 && nLevel < kLevels;
}

// Level L has L + 3 lessons; a level the school does not have, none.
int Lessons(int nLevel)
{
    return ValidLevel(nLevel) ? nLevel + 3 : 0;
}

bool ValidLesson(int nLevel, int nTask)
{
    return nTask >= 0 && nTask < Lessons(nLevel);
}

// A lesson's name; "" for a lesson the school does not have.
const char* LessonName(int nLevel, int nTask)
{
    return ValidLesson(nLevel, nTask) ? DkGetText(kTextLessons[nLevel][nTask]) : "";
}

int Mark(int nMark)
{
    const uint8_t uByte = GameData_GetByte(GD_SCHOOL_MARKS + nMark / 2);
    return (nMark & 1) != 0 ? uByte >> 4 : uByte & 0x0F;
}

// The last row's text: the instruction mark of the lesson, or none for a lesson without one.
int InstructionText(int nLevel, int nTask)
{
    if (nLevel <= 1 || nTask <= 1)
        return kTextInstruction;
    if (nLevel == 2 && (nTask == 3 || nTask == 4))
        return kTextSetupInstruction;
    return -1;
}

// The results of the lesson just run: its rows, the sum of their marks and the verdict. A row
// of a category the lesson does not have shows 100 but counts nothing.
struct Results
{
    int nRows;
    int nSum;
    BOOL boPassed;
};

Results LessonResults()
{
    const int nLevel = Level();
    const int nTask = Task();
    Results r{};
    r.nRows = nLevel == kShortLessonLevel && nTask == kShortLessonTask ? kRows - 1 : kRows;
    for (int n = 0; n < r.nRows; ++n)
        if (n < kRows - 1 || InstructionText(nLevel, nTask) >= 0)
            r.nSum += Mark(kRowMarks[n]);
    r.boPassed = SchoolMenu_IsPassed(r.nSum, r.nRows);
    return r;
}

// --- Sounds

void PlayWave(int nWave)
{
    g.nLastWave = nWave;
    DkStopQChannel(kMenuChannel);
    DkPlayQSample(nWave, kMenuChannel, 0);
    SoundMix_SetCarChannelVolume(kMenuChannel, kPlayVolume);
}

// --- The wipe

int WipeFrames()
{
    return gbo50HzMode ? kWipeFrames50 : kWipeFrames25;
}

void StartWipe(int32_t nFrom, int32_t nTo)
{
    DkStartWipe(&g.uWipe, DKWIPE_LINEAR, WipeFrames(), 0, nFrom, nTo, FALSE);
    g.nWipe = nFrom;
}

BOOL WipeRunning()
{
    return DkIsWipeRunning(&g.uWipe);
}

void StepWipe()
{
    if (WipeRunning())
        g.nWipe = DkStepWipe(g.uWipe);
}

// The menus' per-tick callback.
void MenuTick(DK_MENU*)
{
    StepWipe();
}

// --- Drawing

bool DisplayUp()
{
    return d2d != nullptr && d2d->BackSurface.lpSurface != nullptr;
}

void Blit(DK_SURFACE* pSurface, int nX, int nY)
{
    if (pSurface == nullptr)
        return;
    const uint8_t aBrightness[4] = {static_cast<uint8_t>(g.nWipe), static_cast<uint8_t>(g.nWipe),
                                    static_cast<uint8_t>(g.nWipe), 255};
    DkBlitSurfaceAt(pSurface, nX, nY, aBrightness, 0);
}

void Print(int32_t xX, int32_t xY, const char* pszText, int nFont, int nJustification)
{
    DkPrintTextScaled(xX, xY, pszText, gAssets.apFonts[nFont], &d2d->BackSurface, nullptr,
                      nJustification);
}

// A line the page printed, kept for the tests.
void Note(const char* pszLine)
{
    if (gTexts.nLines < static_cast<int>(std::size(gTexts.aszLines)))
        std::snprintf(gTexts.aszLines[gTexts.nLines++], sizeof gTexts.aszLines[0], "%s", pszLine);
}

void PrintNoted(int32_t xX, int32_t xY, const char* pszText, int nFont, int nJustification)
{
    Print(xX, xY, pszText, nFont, nJustification);
    Note(pszText);
}

// The page's brightness is the wipe's value: the 8-bit frame is dimmed through the palette.
void ApplyBrightness()
{
    const int32_t nWipe = std::clamp(g.nWipe, 0, kWipeFull);
    if (nWipe >= kWipeFull || !DisplayUp() || d2d->nBitsPerPixel != 8)
        return;
    uint8_t auRemap[256];
    DkMakeDimRemap(static_cast<int>(nWipe * 100 / kWipeFull), auRemap);
    const DK_RECT whole = {0, 0, static_cast<int16_t>(d2d->nWidth),
                           static_cast<int16_t>(d2d->nHeight)};
    DkRemapSurfaceRect(&d2d->BackSurface, &whole, auRemap);
}

void UsePalette(int nPalette)
{
    const DK_PALETTE_ENTRY* pPalette = gaPalettes[nPalette];
    if (g.pShownPalette == pPalette)
        return;
    DkSetPalette(pPalette);
    g.pShownPalette = pPalette;
}

void ClearScreens()
{
    if (d2d == nullptr)
        return;
    for (DK_SURFACE* pSurface : {&d2d->BackSurface, &d2d->PrimarySurface})
        if (pSurface->lpSurface != nullptr)
            DkClearSurface(pSurface);
}

// The fan and the plant swing from their first frame to their last and back.
void StepAnimation()
{
    const uint32_t uNow = DkGetMilliseconds();
    if (uNow - g.uFrameMs < kFrameMs)
        return;
    g.uFrameMs = uNow;
    g.nFrame += g.nFrameStep;
    if (g.nFrame > kLastAnimationFrame)
    {
        g.nFrame = kLastAnimationFrame - 1;
        g.nFrameStep = -1;
    }
    else if (g.nFrame < 0)
    {
        g.nFrame = 1;
        g.nFrameStep = 1;
    }
}

void DrawBackground()
{
    Blit(gAssets.apPictures[PICTURE_BACKDROP], 0, 0);
    Blit(gAssets.apFan[g.nFrame], kFanAt.x, kFanAt.y);
    Blit(gAssets.apPlant[g.nFrame], kPlantAt.x, kPlantAt.y);
}

int TextLength(const char* pszText)
{
    return pszText != nullptr ? static_cast<int>(std::strlen(pszText)) : 0;
}

// The characters the menu's typewriter writes: its title (the main menu shows the logo in its
// place) and its items.
int MenuLength(const DK_MENU* pMenu)
{
    int nLength = pMenu != &gMainMenu ? TextLength(pMenu->pszTitle) : 0;
    for (int n = 0; n < pMenu->nItemCount; ++n)
        nLength += TextLength(pMenu->aItems[n].pszText);
    return nLength;
}

// Prints the share of the text the typewriter has reached (taken from *pnLeft) where it stands
// in the whole text, which ends at xRight; returns the y below the whole text, typed or not.
int32_t Type(int32_t xRight, int32_t xY, const char* pszText, int nFont, int* pnLeft)
{
    const char* pszWhole = pszText != nullptr ? pszText : "";
    DK_FONT* pFont = gAssets.apFonts[nFont];
    const int nLength = TextLength(pszWhole);
    const int nShown = std::clamp(*pnLeft, 0, nLength);
    *pnLeft -= nShown;
    if (nShown > 0)
    {
        const std::string shown(pszWhole, static_cast<size_t>(nShown));
        Print(xRight - DkStringLengthScaled(pszWhole, pFont), xY, shown.c_str(), nFont, kLeft);
    }
    return xY + DkStringHeightScaled(pszWhole, pFont);
}

// The menus' draw callback: backdrop, fan and plant, and the menu written out.
void DrawMenu(DK_MENU* pMenu)
{
    if (!DisplayUp() || pMenu == nullptr)
        return;
    StepAnimation();
    DrawBackground();
    const bool boMain = pMenu == &gMainMenu;
    if (boMain)
        Blit(gAssets.apPictures[PICTURE_LOGO], kLogoAt.x, kLogoAt.y);

    if (g.pTypedMenu != pMenu)
    {
        g.pTypedMenu = pMenu;
        g.nTyped = 0;
    }
    g.nTypedOf = MenuLength(pMenu);
    if (g.nTyped < g.nTypedOf)
        ++g.nTyped;
    int nLeft = g.nTyped;
    if (!boMain)
        Type(kTitleX, kTitleY, pMenu->pszTitle, FONT_BLACK, &nLeft);
    int32_t xY = boMain ? kMainItemsY : kItemsY;
    for (int n = 0; n < pMenu->nItemCount; ++n)
    {
        const DK_MENU_ITEM& item = pMenu->aItems[n];
        const int nFont = !item.uEnabled             ? FONT_GREY
                          : n == pMenu->nCurrentItem ? FONT_RED
                                                     : FONT_BLACK;
        if (boMain && n == pMenu->nItemCount - 1)
            xY = kMainLastY;
        xY = Type(kTitleX, xY, item.pszText, nFont, &nLeft) + kItemGap;
    }
}

void DrawResults()
{
    Blit(gAssets.apPictures[PICTURE_RESULTS], 0, 0);
    gTexts = SchoolMenuTexts{};
    const int nLevel = Level();
    const int nTask = Task();
    PrintNoted(kResultsX, kResultsY, LessonName(nLevel, nTask), FONT_BOLD, kLeft);
    Print(kMarksX, kResultsY, DkGetText(kTextMarkHead), FONT_BOLD, kRight);
    const Results r = LessonResults();
    char szLine[96];
    for (int n = 0; n < r.nRows; ++n)
    {
        const int32_t xY = kRowsY + n * kRowStep;
        const int nText = n < kRows - 1 ? kRowTexts[n] : InstructionText(nLevel, nTask);
        const char* pszName = nText >= 0 ? DkGetText(nText) : kInvalidCategory;
        const int nMark = nText >= 0 ? Mark(kRowMarks[n]) : kInvalidMark;
        char szMark[16];
        std::snprintf(szMark, sizeof szMark, "%d/%d", nMark, kMarkOutOf);
        Print(kResultsX, xY, pszName, FONT_WRITING, kLeft);
        Print(kMarksX, xY, szMark, FONT_WRITING, kRight);
        std::snprintf(szLine, sizeof szLine, "%s %s", pszName, szMark);
        Note(szLine);
    }
    Print(kTotalX, kTotalY, DkGetText(kTextTotal), FONT_BOLD_TOTALS, kRight);
    std::snprintf(szLine, sizeof szLine, "%d/%d", r.nSum, kMarkOutOf * r.nRows);
    PrintNoted(kMarksX, kTotalY, szLine, FONT_BOLD_TOTALS, kRight);
    Blit(gAssets.apPictures[r.boPassed ? PICTURE_PASS : PICTURE_FAIL], kStampAt.x, kStampAt.y);
    std::snprintf(szLine, sizeof szLine, "     %s (%d/%d) ", DkGetText(kTextPassMark),
                  SchoolMenu_PassMark(r.nRows), kMarkOutOf * r.nRows);
    PrintNoted(kPassLineX, kPassLineY, szLine, FONT_BOLD_TOTALS, kRight);
}

void DrawComplete()
{
    Blit(gAssets.apPictures[PICTURE_COMPLETE], 0, 0);
    gTexts = SchoolMenuTexts{};
    const int nLevel = g.nCompletedLevel;
    if (!ValidLevel(nLevel))
        return;
    PrintNoted(kCompleteX, kCompleteTitleY, DkGetText(kTextLevels[nLevel]), FONT_COMPLETE, kLeft);
    for (int n = 0; n < Lessons(nLevel); ++n)
    {
        PrintNoted(kCompleteX, kCompleteLessonY + n * kCompleteStep, LessonName(nLevel, n),
                   FONT_COMPLETE, kLeft);
        Blit(gAssets.apPictures[PICTURE_TICK], ScreenFrac_PixelX(kTickX),
             ScreenFrac_PixelY(kTickY + n * kCompleteStep));
    }
    PrintNoted(kCompleteCentreX, kLevelDoneY, DkGetText(kTextLevelDone[nLevel]), FONT_COMPLETE,
               kCentre);
    PrintNoted(kCompleteCentreX, kCongratulationsY, DkGetText(kTextCongratulations), FONT_COMPLETE,
               kCentre);
}

// --- Files

// A school file that cannot be loaded ends the program: the main loop stops after this pass and
// the program closes down as usual, with a failure status.
void Abandon(const char* pszName)
{
    const char* pszRoot = DkGetCDPath();
    const std::string path = std::string(pszRoot != nullptr ? pszRoot : "") + pszName;
    std::fprintf(stderr, "ERROR!!!  File not found.\n%s\n", path.c_str());
    DkLog(DkFormatString("ERROR!!!  File not found. %s", path.c_str()));
    g.boAbandoned = TRUE;
    DkRequestQuitWithFailure();
}

DK_FONT* LoadFont(const char* pszName)
{
    DK_FONT* pFont = DkLoadFont(pszName, DKLF_CD);
    if (pFont == nullptr)
        Abandon(pszName);
    return pFont;
}

DK_SURFACE* LoadPicture(const char* pszName)
{
    void* pData = DkMallocLoadFile(pszName, DKLF_CD);
    DK_SURFACE* pSurface =
        pData != nullptr ? DkImageToSurface(nullptr, pData, DkGetLastFileSize(), kPictureFlags)
                         : nullptr;
    if (pData != nullptr)
        DkHeapFree(pData);
    if (pSurface == nullptr)
        Abandon(pszName);
    return pSurface;
}

BOOL LoadStartFiles()
{
    for (int f = 0; f < kStartFonts && !g.boAbandoned; ++f)
        gAssets.apFonts[f] = LoadFont(kFontFiles[f]);
    for (int p = 0; p < kStartPictures && !g.boAbandoned; ++p)
        gAssets.apPictures[p] = LoadPicture(kPictureFiles[p]);
    char szName[DK_MAX_FILE_NAME + 1];
    for (int i = 0; i < kAnimationFrames && !g.boAbandoned; ++i)
    {
        std::snprintf(szName, sizeof szName, "IMAGES\\MENU\\FAN\\FAN%d.BMP", i);
        gAssets.apFan[i] = LoadPicture(szName);
        if (g.boAbandoned)
            break;
        std::snprintf(szName, sizeof szName, "IMAGES\\MENU\\PLANT\\PLANT%d.BMP", i);
        gAssets.apPlant[i] = LoadPicture(szName);
    }
    for (int i = 1; i <= kWipeFrames && !g.boAbandoned; ++i)
    {
        std::snprintf(szName, sizeof szName, "IMAGES\\MENU\\WIPE\\WIPE%02d.BMP", i);
        gAssets.apWipe[i - 1] = LoadPicture(szName);
    }
    for (int p = 0; p < PALETTES && !g.boAbandoned; ++p)
        if (!DkLoadPalette(kPaletteFiles[p], gaPalettes[p], DKLF_CD))
            Abandon(kPaletteFiles[p]);
    return g.boAbandoned ? FALSE : TRUE;
}

void LoadSounds()
{
    DkOpenQChannel(kMenuChannel);
    SoundMix_SetCarChannelVolume(kMenuChannel, kMenuVolume);
    const char* pszRoot = DkGetCDPath();
    for (const char* pszName : kSampleNames)
    {
        const std::string path =
            std::string(pszRoot != nullptr ? pszRoot : "") + "sounds\\menu\\" + pszName + ".wav";
        DkLoadQSample(path.c_str(), kSampleRate, kSampleBits, 0);
    }
}

// Everything lives on the heaps, which the exit empties.
void ForgetAssets()
{
    gAssets = Assets{};
    g.pShownPalette = nullptr;
}

// The registry value without its trailing backslash.
std::string RegistryFolder(const char* pszValue)
{
    const char* pszRead = DkRegGetString(pszValue);
    std::string folder = pszRead != nullptr ? pszRead : "";
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

// --- Movies

void PlayMovie(const std::string& path, const DK_RECT* pRect)
{
    SCHOOLMENU_MOVIE_FN pfnPlay = gpfnPlayMovie != nullptr ? gpfnPlayMovie : DkPlayMovieInWindow;
    pfnPlay(path.c_str(), pRect, DKLF_AS_GIVEN);
}

std::string LessonMoviePath(int nLevel, int nTask)
{
    return RegistryFolder("AVIPath") + kLessonMovies + kLevelFolders[nLevel] +
           std::to_string(nTask + 1) + ".avi";
}

// The commentary of the lesson in the game's language; a language the school has no folder for
// is reported and the commentary looked for without one.
std::string CommentaryPath(int nLevel, int nTask)
{
    const char* pszRoot = DkGetCDPath();
    std::string path = std::string(pszRoot != nullptr ? pszRoot : "") + kLevelFolders[nLevel];
    const int nLanguage = GameData_GetByte(GD_LANGUAGE) & 7;
    if (nLanguage < kLanguages)
        path += kLanguageFolders[nLanguage];
    else
        DKREPORT("invalid language in switch");
    return path + std::to_string(nTask + 1) + ".wav";
}

void PlayCommentary(int nLevel, int nTask)
{
    const int nChannel = DkGetNumQChannels();
    DkOpenQChannel(nChannel);
    SoundMix_SetMusicChannelVolume(nChannel, kCommentaryVolume);
    const int nWave = DkGetNumQSamples();
    DkLoadQSample(CommentaryPath(nLevel, nTask).c_str(), kSampleRate, kSampleBits, 0);
    DkPlayQSample(nWave, nChannel, 0);
}

// --- Menus

void EnterMenu(DK_MENU* pMenu)
{
    g.pCurrent = pMenu;
    DkMenu_Enter(pMenu, 0);
}

// Which levels and lessons can be chosen, from the progress; each level menu starts on the
// selection's lesson and the main menu on its level.
void ApplyAvailability()
{
    const int nOpenLevel = OpenLevel();
    const int nOpenTask = OpenTask();
    for (int l = 0; l < kLevels; ++l)
    {
        DkMenu_SetItemEnabled(&gMainMenu, kFirstLevelId + l, nOpenLevel >= l ? 1 : 0);
        for (int t = 0; t < Lessons(l); ++t)
        {
            const bool boOpen = l < nOpenLevel || (l == nOpenLevel && nOpenTask >= t);
            DkMenu_SetItemEnabled(&gaLevelMenus[l], kFirstLessonId + t, boOpen ? 1 : 0);
        }
        const int nTask = Task();
        DkMenu_SetOption(&gaLevelMenus[l], nTask < gaLevelMenus[l].nItemCount ? nTask : 0);
    }
    DkMenu_SetOption(&gMainMenu, ValidLevel(Level()) ? Level() : 0);
}

void BuildMenus()
{
    DkMenu_Init(&gMainMenu, nullptr, kTextSchool, nullptr, nullptr, &kMenuSounds);
    for (int l = 0; l < kLevels; ++l)
    {
        DkMenu_AddSubmenuItem(&gMainMenu, nullptr, kTextLevels[l], &gaLevelMenus[l]);
        DkMenu_SetItemId(&gMainMenu, nullptr, SchoolMenu_ChooseAnimation, kFirstLevelId + l);
    }
    DkMenu_AddTextItem(&gMainMenu, nullptr, kTextExit);
    DkMenu_SetItemId(&gMainMenu, nullptr, SchoolMenu_LeaveSchool, kExitId);

    for (int l = 0; l < kLevels; ++l)
    {
        DK_MENU* pMenu = &gaLevelMenus[l];
        DkMenu_Init(pMenu, nullptr, kTextLevels[l], nullptr, &gMainMenu, &kMenuSounds);
        // A lesson opens no menu: choosing it leaves the menus for its movies.
        for (int t = 0; t < Lessons(l); ++t)
        {
            DkMenu_AddSubmenuItem(pMenu, nullptr, kTextLessons[l][t], nullptr);
            DkMenu_SetItemId(pMenu, nullptr, SchoolMenu_ChooseLesson, kFirstLessonId + t);
        }
    }
    for (DK_MENU* pMenu : {&gMainMenu, &gaLevelMenus[0], &gaLevelMenus[1], &gaLevelMenus[2]})
    {
        DkMenu_SetCallbacks(pMenu, nullptr, MenuTick, DrawMenu, nullptr, nullptr);
        DkMenu_SetFonts(pMenu, gAssets.apFonts[FONT_BLACK], gAssets.apFonts[FONT_BLACK],
                        gAssets.apFonts[FONT_RED], gAssets.apFonts[FONT_RED]);
        DkMenu_Finish(pMenu);
    }
    ApplyAvailability();
    EnterMenu(&gMainMenu);
}

void GoToMenus(DK_MENU* pMenu)
{
    SchoolMenu_SetPage(SCHOOL_PAGE_MENUS);
    ApplyAvailability();
    EnterMenu(pMenu);
    g.boKeysLive = FALSE;
    StartWipe(0, kWipeFull);
}

BOOL GoToComplete()
{
    gAssets.apFonts[FONT_COMPLETE] = LoadFont(kFontFiles[FONT_COMPLETE]);
    for (int p = kStartPictures; p < PICTURES && !g.boAbandoned; ++p)
        gAssets.apPictures[p] = LoadPicture(kPictureFiles[p]);
    if (g.boAbandoned)
        return FALSE;
    SchoolMenu_SetPage(SCHOOL_PAGE_COMPLETE);
    g.boKeysLive = FALSE;
    StartWipe(0, kWipeFull);
    return TRUE;
}

// The results page has been left: a pass opens the next lesson, or completes the level.
void AfterResults()
{
    const int nLevel = Level();
    const int nTask = Task();
    if (!ValidLesson(nLevel, nTask) || !LessonResults().boPassed)
    {
        GoToMenus(ValidLevel(nLevel) ? &gaLevelMenus[nLevel] : &gMainMenu);
        return;
    }
    const int nNext = nTask + 1;
    if (nNext < Lessons(nLevel))
    {
        if (OpenLevel() == nLevel && OpenTask() < nNext)
            SetProgress(nLevel, OpenTask() + 1);
        SetLesson(nLevel, nNext);
        GoToMenus(&gaLevelMenus[nLevel]);
        return;
    }
    g.nCompletedLevel = nLevel;
    if (nLevel < kLastLevel)
    {
        SetLesson(nLevel + 1, 0);
        if (OpenLevel() < nLevel + 1)
            SetProgress(nLevel + 1, 0);
    }
    // The last level keeps its last lesson chosen: there is no lesson past it.
    GoToComplete();
}

// The completion page has been left: the last level finishes the school.
void AfterComplete()
{
    if (g.nCompletedLevel == kLastLevel)
    {
        SchoolMenu_SetPage(SCHOOL_PAGE_FINISHED);
        g.boLeavingSchool = TRUE;
        SchoolMenu_RequestExit();
        return;
    }
    GoToMenus(&gMainMenu);
}

// The results and completion pages: once shown, select or back leaves them through the wipe.
void PageInput(uint32_t uKeys, const char* pszMark)
{
    StepWipe();
    if (WipeRunning())
        return;
    if (!g.boLeaving)
    {
        if (!g.boKeysLive)
        {
            g.boKeysLive = TRUE;
            DkInputScriptMark(pszMark);
        }
        if (uKeys & (MENU_KEY_SELECT | MENU_KEY_BACK))
        {
            g.boLeaving = TRUE;
            StartWipe(kWipeFull, 0);
        }
        return;
    }
    g.boLeaving = FALSE;
    if (Page() == SCHOOL_PAGE_RESULTS)
        AfterResults();
    else
        AfterComplete();
}

void MenuInput(uint32_t uKeys)
{
    const bool boLive = Page() == SCHOOL_PAGE_MENUS && !WipeRunning();
    if (boLive && !g.boKeysLive)
    {
        g.boKeysLive = TRUE;
        DkInputScriptMark("school");
    }
    DK_MENU* pNext = DkMenu_HandleInput(g.pCurrent, boLive ? uKeys : 0);
    if (g.boLessonChosen)
    {
        // The level is the main menu's choice, the lesson the level menu's.
        g.boLessonChosen = FALSE;
        SetLesson(gMainMenu.nCurrentItem, g.pCurrent->nCurrentItem);
        SchoolMenu_SetPage(SCHOOL_PAGE_INTRO_MOVIE);
        return;
    }
    if (pNext != nullptr && Page() == SCHOOL_PAGE_MENUS)
        EnterMenu(pNext);
    if (Page() == SCHOOL_PAGE_LEAVING && !WipeRunning())
        SchoolMenu_RequestExit();
}

// Player 1's controller, or the keyboard alone.
uint32_t ReadKeys()
{
    const uint8_t* pInfo = GameData_GetPlayerInfo(0);
    const uint16_t uController = LeRead16(pInfo + PI_CONTROLLER);
    uint32_t uBits = 0;
    if (uController < DK_MAX_CONTROLLERS)
    {
        const DK_CONTROLLER* pController = DkGetController(uController);
        if (pController != nullptr && pController->nType != DKCT_KEYBOARD)
            uBits = pController->uPressed;
    }
    return ReadMenuKeys(uBits);
}

BOOL Tick(uint32_t uKeys)
{
    SchoolMenu_Initialise();
    if (g.boInitialised && !g.boAbandoned)
        switch (Page())
        {
            case SCHOOL_PAGE_MENUS:
            case SCHOOL_PAGE_LEAVING:
                MenuInput(uKeys);
                break;
            case SCHOOL_PAGE_STILL:
                StepWipe();
                if (!WipeRunning())
                    SchoolMenu_RequestExit();
                break;
            case SCHOOL_PAGE_RESULTS:
                PageInput(uKeys, "school-results");
                break;
            case SCHOOL_PAGE_COMPLETE:
                PageInput(uKeys, "school-complete");
                break;
            default:
                break;
        }
    if (!g.boFinished)
        return FALSE;
    g.boFinished = FALSE;
    return TRUE;
}

// The keys that end a film.
bool FilmKeysHeld()
{
    return DkIsKeyHeld(DK_VK_RETURN) || DkIsKeyHeld(DK_VK_ESCAPE);
}

// Page 1: the introduction movie over the whole screen.
void PlayIntroduction()
{
    UsePalette(PALETTE_CABIN);
    PlayMovie(RegistryFolder("AVIPath") + kIntroMovie, nullptr);
    DkFlip();
    DkFlip();
    SchoolMenu_SetPage(SCHOOL_PAGE_LESSON_MOVIE);
}

// Page 2: the lesson's movie in its window with the instructor's commentary, then the picture
// fades out before the lesson.
void PlayLessonMovie()
{
    UsePalette(PALETTE_CABIN);
    for (int n = 0; n < 2; ++n)
    {
        Blit(gAssets.apPictures[PICTURE_VIDEO], 0, 0);
        DkFlip();
    }
    const int nLevel = Level();
    const int nTask = Task();
    if (ValidLesson(nLevel, nTask))
    {
        PlayCommentary(nLevel, nTask);
        PlayMovie(LessonMoviePath(nLevel, nTask), &kLessonMovieRect);
    }
    StartWipe(kWipeFull, 0);
    if (uint8_t* pInfo = GameData_GetPlayerInfoForWrite(0))
        pInfo[PI_CAR_TYPE] = static_cast<uint8_t>(pInfo[PI_CAR_TYPE] & ~kGearboxBit);
    SchoolMenu_SetPage(SCHOOL_PAGE_STILL);
}

} // namespace

// --- The pages

BOOL SchoolMenu_Handler(void)
{
    return Tick(ReadKeys());
}

int32_t SchoolMenu_Draw(void)
{
    if (g.boExitRequested)
    {
        g.boExitRequested = FALSE;
        return 1;
    }
    SchoolMenu_Initialise();
    if (!g.boInitialised || g.boAbandoned || !DisplayUp())
        return 0;
    switch (Page())
    {
        case SCHOOL_PAGE_MENUS:
        case SCHOOL_PAGE_LEAVING:
            UsePalette(PALETTE_CABIN);
            DkMenu_Draw(g.pCurrent);
            break;
        case SCHOOL_PAGE_INTRO_MOVIE:
        case SCHOOL_PAGE_LESSON_MOVIE:
            // A film ends as Return or Escape goes down: one held from the lesson's choice (or
            // from skipping the film before) would end it before it shows. The picture waits
            // for them to come up.
            if (FilmKeysHeld())
            {
                UsePalette(PALETTE_CABIN);
                Blit(gAssets.apPictures[PICTURE_VIDEO], 0, 0);
                break;
            }
            if (Page() == SCHOOL_PAGE_INTRO_MOVIE)
                PlayIntroduction();
            else
                PlayLessonMovie();
            return 0;
        case SCHOOL_PAGE_STILL:
            UsePalette(PALETTE_CABIN);
            Blit(gAssets.apPictures[PICTURE_VIDEO], 0, 0);
            break;
        case SCHOOL_PAGE_RESULTS:
            UsePalette(PALETTE_RESULTS);
            DrawResults();
            break;
        case SCHOOL_PAGE_COMPLETE:
            UsePalette(PALETTE_COMPLETE);
            DrawComplete();
            break;
        default:
            return 0;
    }
    ApplyBrightness();
    return 0;
}

BOOL SchoolMenu_IsFadeDone(void)
{
    return g.boLeavingSchool && !WipeRunning() ? TRUE : FALSE;
}

void SchoolMenu_RequestExit(void)
{
    if (g.boInitialised)
    {
        ClearScreens();
        DkResetAllHeaps();
        ForgetAssets();
        DkStopWipe(&g.uWipe);
        g.boInitialised = FALSE;
    }
    // The lesson's loaders read the game's own folder.
    SetCDPathFromRegistry();
    g.boExitRequested = TRUE;
    g.boFinished = TRUE;
}

void SchoolMenu_Initialise(void)
{
    if (g.boInitialised || g.boExitRequested || g.boAbandoned)
        return;
    DkDebugOutput("ENTERING SCHOOL FRONTEND\n");
    // The texts are the game's own, from its folder; the school's folder has none.
    SetCDPathFromRegistry();
    LoadLanguageText();
    SchoolMenu_SetDataPath();
    DkLog(DkFormatString("Using '%s' as a path..........................", DkGetCDPath()));
    if (!DkLoadPalette(kDisplayPalette, gaDisplayPalette, DKLF_CD))
    {
        Abandon(kDisplayPalette);
        return;
    }
    DkInitialiseDisplay(gaDisplayPalette, kScreenIndex, kDisplayPalette, DKID_8BIT, DKLF_CD);
    g.boInitialised = TRUE;
    g.pShownPalette = nullptr;
    DkInitialiseFonts(kFontTable);
    ClearScreens();
    DkInitQSound();
    LoadSounds();
    if (!LoadStartFiles())
        return;
    BuildMenus();
    g.nFrame = 0;
    g.nFrameStep = 1;
    g.uFrameMs = DkGetMilliseconds();
    g.nTyped = 0;
    g.pTypedMenu = nullptr;
    g.boLeaving = FALSE;
    g.boLeavingSchool = FALSE;
    g.boKeysLive = FALSE;
    StartWipe(0, kWipeFull);
}

void SchoolMenu_Reset(void)
{
    DkStopWipe(&g.uWipe);
    g = School{};
    ForgetAssets();
}

void SchoolMenu_SetPage(int nPage)
{
    const uint8_t uSelection = GameData_GetByte(GD_SCHOOL_SELECTION);
    GameData_SetByte(GD_SCHOOL_SELECTION,
                     static_cast<uint8_t>((uSelection & ~kPageBits) | (nPage & kPageBits)));
}

void SchoolMenu_SetDataPath(void)
{
    const std::string cd = RegistryFolder("CDPath");
    DkSetCDPath(cd.empty() ? kDefaultDataRoot : (cd + kDataFolder).c_str());
}

BOOL SchoolMenu_IsPassed(int nSum, int nRows)
{
    return static_cast<int64_t>(nSum) * 65536 >= static_cast<int64_t>(kMarkOutOf) * nRows * 49152
               ? TRUE
               : FALSE;
}

int SchoolMenu_PassMark(int nRows)
{
    return kMarkOutOf * nRows * 3 / 4;
}

// --- The menus' callbacks

void SchoolMenu_PlayMoveSound(DK_MENU*, DK_MENU_ITEM*, int32_t nResult)
{
    if (nResult)
        PlayWave(SCHOOLMENU_WAVE_UPDOWN);
}

void SchoolMenu_PlayToggleSound(DK_MENU*, DK_MENU_ITEM*, int32_t nResult)
{
    if (nResult)
        PlayWave(SCHOOLMENU_WAVE_TOGGLE);
}

// Back from the main menu leaves the school; back from a level menu (to the main menu) plays the
// choose animation.
void SchoolMenu_LeaveOrChoose(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t)
{
    if (pMenu == &gMainMenu)
        SchoolMenu_LeaveSchool(pMenu, pItem);
    else
        SchoolMenu_ChooseAnimation(pMenu, pItem);
}

// The sheet drawn down over the board, frame by frame, each shown at once.
void SchoolMenu_ChooseAnimation(DK_MENU*, DK_MENU_ITEM*)
{
    PlayWave(SCHOOLMENU_WAVE_SELECT);
    if (!DisplayUp())
        return;
    for (int n = 0; n < kWipeFrames; ++n)
    {
        DrawBackground();
        Blit(gAssets.apWipe[n], kWipeAt.x, kWipeAt.y);
        ApplyBrightness();
        DkFlip();
        ++g.nChooseFrames;
    }
}

void SchoolMenu_ChooseLesson(DK_MENU* pMenu, DK_MENU_ITEM* pItem)
{
    SchoolMenu_ChooseAnimation(pMenu, pItem);
    g.boLessonChosen = TRUE;
}

// The exit item (and back from the main menu): the wipe out, then the school is left.
void SchoolMenu_LeaveSchool(DK_MENU*, DK_MENU_ITEM*)
{
    if (Page() == SCHOOL_PAGE_LEAVING)
        return;
    StartWipe(kWipeFull, 0);
    g.boLeavingSchool = TRUE;
    SchoolMenu_SetPage(SCHOOL_PAGE_LEAVING);
}

// --- Test hooks

SchoolMenuState SchoolMenu_GetStateForTests(void)
{
    SchoolMenuState state{};
    state.nPage = Page();
    state.nWipe = g.nWipe;
    state.boWipeRunning = WipeRunning();
    state.nFrame = g.nFrame;
    state.nFrameStep = g.nFrameStep;
    state.nTyped = g.nTyped;
    state.nTypedOf = g.nTypedOf;
    const Results r = LessonResults();
    state.boPassed = r.boPassed;
    state.nSum = r.nSum;
    state.nRows = r.nRows;
    state.boLeaving = g.boLeaving;
    state.nCompletedLevel = g.nCompletedLevel;
    state.boInitialised = g.boInitialised;
    state.boExitRequested = g.boExitRequested;
    state.boFinished = g.boFinished;
    state.boAbandoned = g.boAbandoned;
    state.nLastWave = g.nLastWave;
    state.nChooseFrames = g.nChooseFrames;
    return state;
}

DK_MENU* SchoolMenu_GetMenuForTests(int nMenu)
{
    if (nMenu == SCHOOLMENU_MENU_MAIN)
        return &gMainMenu;
    const int nLevel = nMenu - SCHOOLMENU_MENU_LEVEL;
    return ValidLevel(nLevel) ? &gaLevelMenus[nLevel] : nullptr;
}

DK_MENU* SchoolMenu_GetCurrentMenuForTests(void)
{
    return g.pCurrent;
}

BOOL SchoolMenu_TickForTests(uint32_t uKeys)
{
    return Tick(uKeys);
}

void SchoolMenu_SetMoviePlayerForTests(SCHOOLMENU_MOVIE_FN pfnPlay)
{
    gpfnPlayMovie = pfnPlay;
}

SchoolMenuTexts SchoolMenu_GetTextsForTests(void)
{
    return gTexts;
}

void SchoolMenu_ResetForTests(void)
{
    // A school still set up goes as the exit would take it.
    if (g.boInitialised)
    {
        ClearScreens();
        DkResetAllHeaps();
    }
    SchoolMenu_Reset();
    gTexts = SchoolMenuTexts{};
    gpfnPlayMovie = nullptr;
}
