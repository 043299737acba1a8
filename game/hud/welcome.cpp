#include "game/hud/welcome.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/dk_timer.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/gamedata.h"
#include "game/hud/gamefade.h"
#include "game/race/gameflow.h"

namespace
{

// The folders of the welcome sets by rally index; the bonus rally beyond them has none.
constexpr const char* kaWelcomeCode[] = {"NEW", "GRE", "MON", "AUS", "SWE",
                                         "COR", "IND", "UK",  "SUP"};
constexpr int kWelcomeCodes = static_cast<int>(std::size(kaWelcomeCode));

// Texts: the rally's name by rally index, the bonus stages' line, the greeting.
constexpr int kTextRallyName = 60;
constexpr int kTextBonusStages = 68;
constexpr int kTextWelcome = 118;

// Bit 1 of the game mode: the stage against the record (2) and the single stage (3).
constexpr int kSingleStageModes = 0x02;
constexpr uint8_t kBonusStagesBit = 0x20; // the second mode flag: a stage of the bonus stages

// 640x480, 8 bits, the palette from its file.
constexpr int kWelcomeScreen = 2;
constexpr int kWelcomeFonts = 3;
constexpr int kPaletteFadeSpeed = 3;
constexpr uint32_t kFlagFlags = ITS_CREATE_SURFACE | ITS_KEEP_INDICES;
constexpr uint32_t kShowMs = 2000;
constexpr int32_t kTextX = DK_FIXED_ONE / 2;
constexpr int32_t kTextY = DK_FIXED_ONE * 7 / 10;

// Screen states: waiting for a fade before showing, showing, waiting for a fade before closing.
constexpr int kStateWaitIn = 0;
constexpr int kStateShowing = 1;
constexpr int kStateWaitOut = 2;

BOOL gboShown = FALSE;
BOOL gboClosed = FALSE;
BOOL gboDone = FALSE;
int gnScreenState = kStateWaitIn;
BOOL gboTimerStarted = FALSE;
uint32_t guStartMs = 0;
uint32_t guNowMs = 0;
const DK_PALETTE_ENTRY kaBlackPalette[256] = {};
DK_PALETTE_ENTRY gaWelcomePalette[256] = {};
DK_SURFACE* gpFlagSurface = nullptr;
DK_FONT* gpWelcomeFont = nullptr;
DK_FONT* gpMainFont = nullptr;
int32_t gnFlagGrey = -1;

int RallyIndex()
{
    return GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
}

bool IsBonusStage()
{
    return (GameData_GetByte(GD_GAME_TYPE) & kBonusStagesBit) != 0;
}

// The rally's folder code, or NULL for a rally without a welcome set.
const char* WelcomeCode(int nRally)
{
    return nRally >= 0 && nRally < kWelcomeCodes ? kaWelcomeCode[nRally] : nullptr;
}

void ReportMissing(const char* pszPath)
{
    DkLog(DkFormatString("Welcome screen: cannot load %s", pszPath));
}

DK_FONT* LoadFont(const char* pszPath)
{
    DK_FONT* pFont = DkLoadFont(pszPath, DKLF_AS_GIVEN);
    if (pFont == nullptr)
        ReportMissing(pszPath);
    return pFont;
}

DK_SURFACE* LoadFlag(const char* pszPath)
{
    void* pData = DkMallocLoadFile(pszPath, DKLF_AS_GIVEN);
    DK_SURFACE* pSurface = pData != nullptr
                               ? DkImageToSurface(nullptr, pData, DkGetLastFileSize(), kFlagFlags)
                               : nullptr;
    if (pData != nullptr)
        DkHeapFree(pData);
    if (pSurface == nullptr)
        ReportMissing(pszPath);
    return pSurface;
}

// The display of the screen, its fonts and its flag, from the rally's welcome folder.
void LoadScreen(const char* pszCode)
{
    gpWelcomeFont = nullptr;
    gpMainFont = nullptr;
    gpFlagSurface = nullptr;
    std::fill(std::begin(gaWelcomePalette), std::end(gaWelcomePalette), DK_PALETTE_ENTRY{});
    if (pszCode == nullptr)
    {
        DkLog(DkFormatString("Welcome screen: no welcome files for rally %d", RallyIndex()));
        DkInitialiseDisplay(gaWelcomePalette, kWelcomeScreen, nullptr, DKID_8BIT, DKLF_AS_GIVEN);
        DkInitialiseFonts(kWelcomeFonts);
        return;
    }
    // The registry's disc path, without its trailing backslash.
    const char* pszCd = DkRegGetString("CDPath");
    std::string cd = pszCd != nullptr ? pszCd : "";
    if (!cd.empty() && cd.back() == '\\')
        cd.pop_back();
    const std::string code = pszCode;
    const std::string dir = cd + "\\GAME\\WELCOME\\" + code + "\\";

    const std::string palette = dir + code + ".pal";
    if (!DkLoadPalette(palette.c_str(), gaWelcomePalette, DKLF_AS_GIVEN))
        ReportMissing(palette.c_str());
    DkInitialiseDisplay(gaWelcomePalette, kWelcomeScreen, palette.c_str(), DKID_8BIT,
                        DKLF_AS_GIVEN);
    DkInitialiseFonts(kWelcomeFonts);

    gpWelcomeFont = LoadFont((dir + "fonts\\" + code + "_wel.fon").c_str());
    gpMainFont = LoadFont((dir + "fonts\\main_" + code + ".fon").c_str());
    gpFlagSurface = LoadFlag((dir + "flag_" + code + ".bmp").c_str());
}

// One line centred at the height given; the height below it (unchanged without a font).
int32_t PrintLine(int32_t xY, int nText, DK_FONT* pFont)
{
    if (pFont == nullptr || nText < 0)
        return xY;
    return DkPrintTextScaled(kTextX, xY, DkGetText(nText), pFont, &d2d->BackSurface, nullptr,
                             DKJ_CENTRE);
}

} // namespace

BOOL Welcome_IsShown(void)
{
    if (GameData_GetGameMode() & kSingleStageModes)
        return FALSE;
    const int nStage = GameData_GetByte(GD_STAGE_SELECTION) >> 4;
    return gboGoToPodium || IsBonusStage() || nStage == 0 ? TRUE : FALSE;
}

void Welcome_Initialise(void)
{
    if (gboShown || gboClosed || gboDone)
        return;
    // The podium follows at once: nothing of this screen is shown.
    if (gboGoToPodium)
    {
        gnScreenState = kStateShowing;
        return;
    }
    DkDebugOutput("\nENTERING WELCOME SCREEN\n");
    DkLog("\nENTERING WELCOME SCREEN\n");
    LoadLanguageText();
    LoadScreen(WelcomeCode(RallyIndex()));

    // Drawn while the palette is black, then brought up to the country's colours.
    DkSetPalette(kaBlackPalette);
    Welcome_Draw();
    SyncFadeToPalette(gaWelcomePalette, kPaletteFadeSpeed);

    gboShown = TRUE;
    gboClosed = FALSE;
    gboDone = FALSE;
    gnScreenState = kStateShowing;
}

void Welcome_Draw(void)
{
    // The fade's level is 16.16: its grey is the level's share of 255.
    const int32_t xLevel = std::clamp(GameFade_Step(), 0, DK_FIXED_ONE);
    const uint8_t uGrey = static_cast<uint8_t>((static_cast<int64_t>(xLevel) * 255) >> 16);
    gnFlagGrey = uGrey;
    const uint8_t aTint[4] = {uGrey, uGrey, uGrey, 255};
    const int nRally = RallyIndex();
    const int nRallyName = WelcomeCode(nRally) != nullptr ? kTextRallyName + nRally : -1;
    for (int nBuffer = 0; nBuffer < 2; ++nBuffer)
    {
        if (gpFlagSurface != nullptr)
            DkBlitSurfaceAt(gpFlagSurface, 0, 0, aTint, 0);
        if (IsBonusStage())
        {
            const int32_t xY = PrintLine(kTextY, nRallyName, gpWelcomeFont);
            PrintLine(xY, kTextBonusStages, gpMainFont);
        }
        else
        {
            const int32_t xY = PrintLine(kTextY, kTextWelcome, gpWelcomeFont);
            PrintLine(xY, nRallyName, gpMainFont);
        }
        DkFlip();
    }
    if (gpFlagSurface != nullptr)
        DkDestroySurface(gpFlagSurface, __FILE__, __LINE__);
    gpFlagSurface = nullptr;
}

BOOL Welcome_Update(void)
{
    Welcome_Initialise();
    if (gnScreenState == kStateWaitIn && GameFade_IsDone())
        gnScreenState = kStateShowing;
    if (gnScreenState == kStateShowing)
    {
        if (gboGoToPodium)
            gboClosed = TRUE;
        else
        {
            if (!gboTimerStarted)
            {
                guStartMs = DkGetMilliseconds();
                gboTimerStarted = TRUE;
            }
            guNowMs = DkGetMilliseconds();
            // Only a newly pressed input counts: a key still held from the screen before does
            // not end this one.
            if (DkGetAllControllersPressed() != 0 || guNowMs - guStartMs > kShowMs)
                gnScreenState = kStateWaitOut;
        }
    }
    if (gnScreenState == kStateWaitOut && GameFade_IsDone())
        CloseWelcomeScreen();
    if (!gboClosed)
        return FALSE;
    gboClosed = FALSE;
    return TRUE;
}

BOOL Welcome_Handler(void)
{
    Welcome_Initialise();
    if (!gboDone)
        return FALSE;
    gboDone = FALSE;
    return TRUE;
}

void CloseWelcomeScreen(void)
{
    gboTimerStarted = FALSE;
    SyncFadeToPalette(kaBlackPalette, kPaletteFadeSpeed);
    DkClearSurface(&d2d->BackSurface);
    DkClearSurface(&d2d->PrimarySurface);
    DkLog("-------------> CloseWelcomeScreen <-----------------");
    DkResetAllHeaps();
    gpWelcomeFont = nullptr;
    gpMainFont = nullptr;
    gpFlagSurface = nullptr;
    gboClosed = TRUE;
    gboDone = TRUE;
    gboShown = FALSE;
}

void Welcome_ResetForTests(void)
{
    gboShown = FALSE;
    gboClosed = FALSE;
    gboDone = FALSE;
    gnScreenState = kStateWaitIn;
    gboTimerStarted = FALSE;
    guStartMs = 0;
    guNowMs = 0;
    gpFlagSurface = nullptr;
    gpWelcomeFont = nullptr;
    gpMainFont = nullptr;
    gnFlagGrey = -1;
}

int32_t Welcome_GetFlagGreyForTests(void)
{
    return gnFlagGrey;
}
