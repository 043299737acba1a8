#include "game/race/attract.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "game/data/frontshared.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pblit.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/gamedata.h"
#include "game/hud/gamefade.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/keys.h"
#include "game/race/loading.h"
#include "game/race/pertick.h"
#include "game/race/replay.h"
#include "game/vehicle/le_bytes.h"

namespace
{
constexpr int32_t kOne = DK_FIXED_ONE;

// The screen the layout is drawn for, and the size used before a display exists.
constexpr int kDesignWidth = 640;
constexpr int kDesignHeight = 480;

// --- The demo's logo and prompt

constexpr const char* kLogoFile = "images\\demo\\demologo.bmp";
// The logo's band of the image: 98 rows from the top, or 96 rows from row 105 for Sweden.
constexpr int kLogoHeight = 98;
constexpr int kSwedenCountry = 4;
constexpr int kSwedenLogoY = 105;
constexpr int kSwedenLogoHeight = 96;
// Its centre on the 640x480 screen, and its colour.
constexpr int kLogoCentreX = 617;
constexpr int kLogoCentreY = 432;
constexpr uint8_t kLogoColour[4] = {255, 255, 255, 128};
// The prompt: its text, shown for the first 16 frames of every 26, centred at (0.5, 0.1).
constexpr int kTextPrompt = 59;
constexpr int kPromptPeriod = 26;
constexpr int kPromptShown = 16;
constexpr int32_t kPromptX = kOne / 2;
constexpr int32_t kPromptY = 6554; // 0.1

// A held key reads as its code in the button word's top byte, above every function bit.
constexpr int kKeyShift = 24;

DK_TEXTURE* gpLogoTexture = nullptr;
// Test hook: with DEZOR_DEMO_ENDLESS=1 the clock does not end the demo (a press still does), so
// a test can watch a whole recorded drive in it.
BOOL gboDemoEndless = FALSE;
// The demo clock is written by the tick and read by the frame.
std::atomic<int32_t> gxDemoClock{0};
int gnPromptCounter = 0;
uint32_t guPreviousButtons = 0;
BOOL gboFirstDemoFrame = TRUE;
DemoLogoDrawRecord gDrawRecord = {};

// --- The message roll

// The fixed lines; lines 0 to 8, 10 and 54 are replaced by language texts as the roll is set
// up. The title slide shows lines 10 to 55.
const char* const kFixedLines[MESSAGE_ROLL_LINES] = {
    "", // 0: text 119
    "", // 1: the reward
    "", // 2-7: the further lines of a reward roll
    "",
    "",
    "",
    "",
    "",
    "", // 8: text 293
    "",
    "", // 10: text 300
    "THE ROAD",
    "Stage design",
    "Track surveying",
    "Scenery and trees",
    "Road surfaces",
    "",
    "THE CARS",
    "Body shells",
    "Suspension and tyres",
    "Engine and gearbox",
    "Damage and repairs",
    "",
    "THE PICTURES",
    "Skies and weather",
    "Lights and shadows",
    "Cameras and replays",
    "Screens and fonts",
    "",
    "THE SOUNDS",
    "Engines and gravel",
    "Co-driver's notes",
    "Crowds and crashes",
    "",
    "THE TESTING",
    "Night shift drivers",
    "Spin and roll inspectors",
    "Mud and puddle checkers",
    "",
    "THE SUPPORT",
    "Service park crew",
    "Timing and scoring",
    "Catering van",
    "",
    "THANKS TO",
    "Everyone who lent a car",
    "Every farmer who lent a field",
    "The sheep, for moving",
    "",
    "AND TO YOU",
    "For driving all the way",
    "To the end of the road",
    "",
    "",
    "", // 54: text 317
    "SEE YOU AT THE NEXT RALLY",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};

// The three further lines of a reward roll, stored scrambled (each byte XOR 0x6B); the front
// end's unscrambler reads them.
constexpr uint8_t kScrambledA[] = {0x20, 0x2E, 0x2E, 0x3B, 0x4B, 0x3F, 0x23, 0x2E,
                                   0x4B, 0x38, 0x23, 0x22, 0x25, 0x32, 0x4B, 0x38,
                                   0x22, 0x2F, 0x2E, 0x4B, 0x3E, 0x3B, 0x00};
constexpr uint8_t kScrambledB[] = {0x26, 0x22, 0x25, 0x2F, 0x4B, 0x3F, 0x23, 0x2E,
                                   0x4B, 0x38, 0x23, 0x2E, 0x2E, 0x3B, 0x00};
constexpr uint8_t kScrambledC[] = {0x2D, 0x27, 0x2A, 0x3F, 0x4B, 0x24, 0x3E, 0x3F,
                                   0x4B, 0x24, 0x3D, 0x2E, 0x39, 0x4B, 0x3F, 0x23,
                                   0x2E, 0x4B, 0x28, 0x39, 0x2E, 0x38, 0x3F, 0x00};
const uint8_t* const kScrambledLines[3] = {kScrambledA, kScrambledB, kScrambledC};
// The unscrambler's buffer holds 23 characters and the end.
constexpr size_t kUnscrambledSize = 24;

// The texts set into the roll.
constexpr int kTextCongratulations = 119;
constexpr int kTextRewardHarder = 294;
constexpr int kTextRewardHarderMore = 295;
constexpr int kTextRewardOther = 296;
constexpr int kTextFurtherLine = 297;
constexpr int kTextLine8 = 293;
constexpr int kTextLine10 = 300;
constexpr int kTextLine54 = 317;

constexpr uint8_t kRollColour[4] = {255, 255, 0, 255};
// The roll scrolls two pixels a tick; its lines stand a seventh of the screen apart.
constexpr int kScrollStep = 2;
constexpr int kLineSpacingDivisor = 7;
// The first player's select and back buttons skip the roll.
constexpr uint32_t kSkipButtons = MENU_KEY_SELECT | MENU_KEY_BACK;

// The title slide moves 40 pixels a tick on the 640-wide screen, stops within 3 pixels of the
// centre, holds 50 ticks there and waits 20 off the right edge.
constexpr int kSlideSpeed = 40;
constexpr int kCentreSlack = 3;
constexpr int kHoldTicks = 50;
constexpr int kWaitTicks = 20;

const char* gapszLines[MESSAGE_ROLL_LINES] = {};
// The roll's own copies of what it builds: line 1 (two texts joined) and the unscrambled lines
// (the unscrambler's buffer is overwritten by its next call).
char gszRewardLine[256] = "";
char gaszFurther[3][kUnscrambledSize] = {};
int32_t gnMode = 0;
std::atomic<int32_t> gnFinished{0};
// The roll's place and the title slide's line and start are read by the frame.
std::atomic<int32_t> gnScrollY{0};
std::atomic<int> gnTopLine{0};

std::atomic<BOOL> gboTitleStarted{FALSE};
int gnTitleState = ROLL_TITLE_SLIDE_IN;
int gnTitleFrames = 0;
std::atomic<int> gnTitleLine{MESSAGE_ROLL_TITLE_FIRST};
int32_t gnTitleX = 0;
int32_t gnTitlePreviousX = 0;
int32_t gnTitleDrawnX = 0;

ReplayHeader* gpDonutReplay = nullptr;
BOOL gboDonutLoaded = FALSE;
BOOL gboDonutStarted = FALSE;

// The roll's line n (wrapped), its fixed line until the roll is set up.
const char* Line(int nLine)
{
    const int n = ((nLine % MESSAGE_ROLL_LINES) + MESSAGE_ROLL_LINES) % MESSAGE_ROLL_LINES;
    return gapszLines[n] != nullptr ? gapszLines[n] : kFixedLines[n];
}

int ScreenWidth()
{
    return d2d != nullptr && d2d->nWidth > 0 ? d2d->nWidth : kDesignWidth;
}

int ScreenHeight()
{
    return d2d != nullptr && d2d->nHeight > 0 ? d2d->nHeight : kDesignHeight;
}

bool CanPrint()
{
    return gpTitleFont != nullptr && d2d != nullptr;
}

int LineWidth(const char* pszLine)
{
    return gpTitleFont != nullptr && pszLine != nullptr ? DkStringLength(pszLine, gpTitleFont) : 0;
}

int Difficulty()
{
    return GameData_GetDifficulty();
}

bool RollInDemo()
{
    return (GameData_GetByte(ATTRACT_ROLL_IN_DEMO_BYTE) & ATTRACT_ROLL_IN_DEMO_BIT) != 0;
}

int32_t DemoTick()
{
    return gbo50HzMode ? kOne / 50 : kOne / 25;
}

// Every controller's held buttons, and the lowest key held as a code in the top byte.
uint32_t ReadButtons()
{
    uint32_t uButtons = DkGetAllControllersHeld();
    const int nKey = DkGetPressedKey(nullptr);
    if (nKey > 0)
        uButtons |= static_cast<uint32_t>(nKey & 0xFF) << kKeyShift;
    return uButtons;
}

// Copies the readable form of a stored line into the roll's own buffer, cut to fit.
void Unscramble(const uint8_t* pStored, char* pszOut)
{
    const char* pszText = Frontend_Unscramble(reinterpret_cast<const char*>(pStored));
    std::snprintf(pszOut, kUnscrambledSize, "%s", pszText != nullptr ? pszText : "");
}

DK_RECT Rect(int nX, int nY, int nW, int nH)
{
    return {static_cast<int16_t>(nX), static_cast<int16_t>(nY), static_cast<int16_t>(nW),
            static_cast<int16_t>(nH)};
}

int TextureWidth(const DK_TEXTURE* pTexture)
{
    const DK_SURFACE* pSurface =
        pTexture->pDeviceSurface != nullptr ? pTexture->pDeviceSurface : pTexture->pSourceSurface;
    return pSurface != nullptr ? pSurface->rect.w : 0;
}

void DrawLogo()
{
    if (gpLogoTexture == nullptr)
        return;
    const bool boSweden = (GameData_GetByte(GD_STAGE_SELECTION) & 0x0F) == kSwedenCountry;
    const DK_RECT source = Rect(0, boSweden ? kSwedenLogoY : 0, TextureWidth(gpLogoTexture),
                                boSweden ? kSwedenLogoHeight : kLogoHeight);
    const int nW = ScreenWidth(), nH = ScreenHeight();
    const int nDrawW = source.w * nW / kDesignWidth;
    const int nDrawH = source.h * nH / kDesignHeight;
    const DK_RECT at = Rect(kLogoCentreX * nW / kDesignWidth - nDrawW / 2,
                            kLogoCentreY * nH / kDesignHeight - nDrawH / 2, nDrawW, nDrawH);
    DkPolyAlphaBlit(&source, &at, gpLogoTexture, kLogoColour, BLIT_TO_FRONT, 0, DK_PIVOT_CENTRE,
                    nullptr, 0);
}

// The demo's clock, prompt and button reader from the start, and no logo.
void ResetDemo()
{
    gxDemoClock = 0;
    gnPromptCounter = 0;
    guPreviousButtons = 0;
    gboFirstDemoFrame = TRUE;
    gDrawRecord = {};
    gpLogoTexture = nullptr;
}

// The title slide's line enters just off the right edge.
void EnterFromRight()
{
    gnTitleX = gnTitlePreviousX = gnTitleDrawnX = ScreenWidth() + LineWidth(Line(gnTitleLine)) / 2;
}
} // namespace

// --- The demo

void DemoLogo_Init(void)
{
    ResetDemo();
    // A test's input script may count the demo's ticks from here: its first tick comes once the
    // stage has loaded.
    DkInputScriptMark("demo");
    const char* pszEndless = std::getenv("DEZOR_DEMO_ENDLESS");
    gboDemoEndless = pszEndless != nullptr && std::strcmp(pszEndless, "1") == 0 ? TRUE : FALSE;
    // The title slide shows the roll's lines with their texts.
    if (RollInDemo())
        MessageRoll_Init(0);
    void* pImage = DkMallocLoadFile(kLogoFile, DKLF_HARDDRIVE);
    if (pImage == nullptr)
    {
        DkLog("Demo logo not found");
        return;
    }
    gpLogoTexture = DkImageToTexture(pImage, DkGetLastFileSize(), ITT_BMP);
    DkHeapFree(pImage);
}

int32_t DemoLogo_Draw(void)
{
    DrawLogo();
    gDrawRecord.boPrompt = gnPromptCounter < kPromptShown ? TRUE : FALSE;
    if (gDrawRecord.boPrompt && CanPrint())
    {
        const char* pszPrompt = DkGetText(kTextPrompt);
        DkPrintTextScaled(kPromptX, kPromptY, pszPrompt, gpTitleFont, &d2d->BackSurface, nullptr,
                          DKJ_CENTRE);
    }
    gnPromptCounter = (gnPromptCounter + 1) % kPromptPeriod;
    gDrawRecord.boTitle = RollInDemo() ? TRUE : FALSE;
    if (gDrawRecord.boTitle)
        MessageRoll_DrawTitle();
    return gxDemoClock.load() > DEMO_LOGO_END_TIME ? 1 : 0;
}

int32_t DemoLogo_Update(void)
{
    const uint32_t uButtons = ReadButtons();
    if (gboFirstDemoFrame)
    {
        guPreviousButtons = uButtons;
        gboFirstDemoFrame = FALSE;
    }
    if (RollInDemo())
        MessageRoll_UpdateEntrance();
    gxDemoClock += DemoTick();
    const bool boPressed = uButtons != 0 && uButtons != guPreviousButtons;
    guPreviousButtons = uButtons;
    // A drive still being recorded is not cut off by the clock.
    const bool boTimeUp = gxDemoClock.load() > DEMO_LOGO_END_TIME && !gboDemoEndless &&
                          !Replay_IsRecording(gapRecorders[0]);
    return boPressed || boTimeUp ? 1 : 0;
}

// --- The donut replay

void LoadDonutReplay(const char* pszName)
{
    gpDonutReplay = nullptr;
    gboDonutLoaded = FALSE;
    gboDonutStarted = FALSE;
    size_t uRoot = std::strlen(gszGameRoot);
    if (uRoot > 0 && gszGameRoot[uRoot - 1] == '\\')
        --uRoot;
    char szPath[STAGE_PATH_LENGTH];
    const int nLength =
        std::snprintf(szPath, sizeof szPath, "%.*s\\%s.DNT", static_cast<int>(uRoot), gszGameRoot,
                      pszName != nullptr ? pszName : "");
    if (nLength < 0 || static_cast<size_t>(nLength) >= sizeof szPath)
    {
        DkLog("Donut replay path too long, not loaded");
        return;
    }
    gpDonutReplay = Replay_LoadFile(szPath);
    gboDonutLoaded = gpDonutReplay != nullptr ? TRUE : FALSE;
    DkLog(DkFormatString(gboDonutLoaded ? "Donut replay %s found" : "Donut replay %s not found",
                         szPath));
}

void PlayDonutReplay(void)
{
    if (!gboDonutLoaded || gnMode == 0 || gboDonutStarted)
        return;
    gboDonutStarted = TRUE;
    Cameras_SetLookBack(TRUE, FALSE, 0, 0);
    Cameras_SetMode(0, CAMERA_TYPE_ORBIT, FALSE);
    SetViewCopyPending(0);
    Replay_StartPlayback(gpDonutReplay, 0, 0, 0);
}

// --- The roll

void MessageRoll_Init(int32_t nMode)
{
    gnFinished = 0;
    gnMode = nMode;
    gnScrollY = ScreenHeight();
    gnTopLine = 0;
    for (int n = 0; n < MESSAGE_ROLL_LINES; ++n)
        gapszLines[n] = kFixedLines[n];
    gapszLines[0] = DkGetText(kTextCongratulations);
    if (Difficulty() == 1)
    {
        std::snprintf(gszRewardLine, sizeof gszRewardLine, "%s%s", DkGetText(kTextRewardHarder),
                      nMode != 0 ? DkGetText(kTextRewardHarderMore) : "");
        gapszLines[1] = gszRewardLine;
    }
    else
    {
        gapszLines[1] = DkGetText(kTextRewardOther);
        if (nMode != 0)
            for (int n = 0; n < 3; ++n)
            {
                Unscramble(kScrambledLines[n], gaszFurther[n]);
                gapszLines[2 + 2 * n] = DkGetText(kTextFurtherLine);
                gapszLines[3 + 2 * n] = gaszFurther[n];
            }
    }
    gapszLines[8] = DkGetText(kTextLine8);
    gapszLines[10] = DkGetText(kTextLine10);
    gapszLines[54] = DkGetText(kTextLine54);
}

int32_t MessageRoll_GetMode(void)
{
    return gnMode;
}

void MessageRoll_GrantReward(void)
{
    if (gnMode == 0)
        return;
    uint8_t uDifficultyByte = GameData_GetByte(ATTRACT_DIFFICULTY_BYTE);
    const int nDifficulty = Difficulty();
    const uint8_t uGuard = GameData_GetByte(ATTRACT_REWARD_GUARD_BYTE);
    if (nDifficulty == 1 && (uGuard & ATTRACT_REWARD_GUARD_BIT) == 0)
    {
        GameData_SetByte(ATTRACT_REWARD_GUARD_BYTE,
                         static_cast<uint8_t>(uGuard | ATTRACT_REWARD_GUARD_BIT));
        uDifficultyByte |= ATTRACT_REWARD_BITS;
    }
    if (nDifficulty <= 1)
        uDifficultyByte = static_cast<uint8_t>((uDifficultyByte & ~ATTRACT_DIFFICULTY_MASK) |
                                               ((nDifficulty + 1) << ATTRACT_DIFFICULTY_SHIFT));
    GameData_SetByte(ATTRACT_DIFFICULTY_BYTE, uDifficultyByte);
}

void MessageRoll_Finish(void)
{
    gnFinished = 1;
}

int32_t MessageRoll_IsFinished(void)
{
    return gnFinished.load();
}

BOOL MessageRoll_IsRunning(void)
{
    return gnFinished.load() != 0 ? TRUE : FALSE;
}

void MessageRoll_Reset(void)
{
    gnFinished = 0;
}

int32_t MessageRoll_Update(void)
{
    const int nController = LeRead16(GameData_GetPlayerInfo(0) + PI_CONTROLLER);
    const uint32_t uPressed =
        nController < DK_MAX_CONTROLLERS ? DkGetController(nController)->uPressed : 0;
    if ((ReadMenuKeys(uPressed) & kSkipButtons) != 0)
    {
        GameFade_Out(GameFade_StandardFrames());
        return 1;
    }
    gnScrollY -= kScrollStep;
    const int32_t nSpacing = ScreenHeight() / kLineSpacingDivisor;
    if (gnScrollY + nSpacing <= 0)
    {
        gnTopLine = (gnTopLine + 1) % MESSAGE_ROLL_LINES;
        gnScrollY += nSpacing;
    }
    return 0;
}

void MessageRoll_Draw(void)
{
    if (!CanPrint())
        return;
    const int nHeight = ScreenHeight();
    const int nSpacing = nHeight / kLineSpacingDivisor;
    if (nSpacing <= 0)
        return;
    int nLine = gnTopLine;
    for (int y = gnScrollY; y < nHeight; y += nSpacing)
    {
        DkPrintText(ScreenWidth() / 2, y, Line(nLine), gpTitleFont, &d2d->BackSurface, kRollColour,
                    DKJ_CENTRE);
        nLine = (nLine + 1) % MESSAGE_ROLL_LINES;
    }
}

// --- The title slide

void MessageRoll_ResetEntrance(void)
{
    gboTitleStarted = FALSE;
}

void MessageRoll_UpdateEntrance(void)
{
    const int nWidth = ScreenWidth();
    if (!gboTitleStarted)
    {
        gboTitleStarted = TRUE;
        gnTitleLine = MESSAGE_ROLL_TITLE_FIRST;
        gnTitleState = ROLL_TITLE_SLIDE_IN;
        gnTitleFrames = 0;
        EnterFromRight();
    }
    gnTitlePreviousX = gnTitleX;
    const int32_t nSpeed = nWidth * kSlideSpeed / kDesignWidth;
    switch (gnTitleState)
    {
        case ROLL_TITLE_SLIDE_IN:
            gnTitleX -= nSpeed;
            // A step that passes the centre stops the line too: it must not slide on for ever.
            if (gnTitleX - nWidth / 2 <= kCentreSlack)
            {
                gnTitleState = ROLL_TITLE_HOLD;
                gnTitleFrames = 0;
            }
            break;
        case ROLL_TITLE_HOLD:
            if (++gnTitleFrames >= kHoldTicks)
            {
                gnTitleState = ROLL_TITLE_SLIDE_OUT;
                gnTitleFrames = 0;
            }
            break;
        case ROLL_TITLE_SLIDE_OUT:
            gnTitleX -= nSpeed;
            if (gnTitleX + LineWidth(Line(gnTitleLine)) / 2 < 0)
            {
                gnTitleLine = gnTitleLine >= MESSAGE_ROLL_TITLE_LAST ? MESSAGE_ROLL_TITLE_FIRST
                                                                     : gnTitleLine + 1;
                EnterFromRight();
                gnTitleState = ROLL_TITLE_WAIT;
                gnTitleFrames = 0;
            }
            break;
        default:
            if (++gnTitleFrames >= kWaitTicks)
            {
                gnTitleState = ROLL_TITLE_SLIDE_IN;
                gnTitleFrames = 0;
            }
            break;
    }
}

void MessageRoll_SetEntrancePosition(int32_t xFraction)
{
    const int64_t nStep = static_cast<int64_t>(gnTitleX - gnTitlePreviousX) * xFraction;
    const int64_t nRounded = nStep >= 0 ? (nStep + kOne / 2) >> 16 : -((-nStep + kOne / 2) >> 16);
    gnTitleDrawnX = gnTitlePreviousX + static_cast<int32_t>(nRounded);
}

void MessageRoll_DrawTitle(void)
{
    if (!CanPrint() || !gboTitleStarted)
        return;
    const int nY = ScreenHeight() - 2 * gpTitleFont->nHeight;
    DkPrintText(gnTitleDrawnX, nY, Line(gnTitleLine), gpTitleFont, &d2d->BackSurface, kRollColour,
                DKJ_CENTRE);
}

// --- Test hooks

const char* MessageRoll_GetLine(int nLine)
{
    return Line(nLine);
}

int MessageRoll_GetTopLineForTests(void)
{
    return gnTopLine;
}

int32_t MessageRoll_GetScrollForTests(void)
{
    return gnScrollY;
}

RollTitleState MessageRoll_GetTitleForTests(void)
{
    return {gnTitleState, gnTitleLine, gnTitleX, gnTitleDrawnX};
}

DemoLogoDrawRecord DemoLogo_GetDrawRecordForTests(void)
{
    return gDrawRecord;
}

int32_t DemoLogo_GetClockForTests(void)
{
    return gxDemoClock.load();
}

void MessageRoll_SetFinishedForTests(int32_t nFinished)
{
    gnFinished = nFinished;
}

void Attract_ResetForTests(void)
{
    ResetDemo();
    for (const char*& psz : gapszLines)
        psz = nullptr;
    gszRewardLine[0] = '\0';
    for (char* psz : gaszFurther)
        psz[0] = '\0';
    gnMode = 0;
    gnFinished = 0;
    gnScrollY = 0;
    gnTopLine = 0;
    gboTitleStarted = FALSE;
    gnTitleState = ROLL_TITLE_SLIDE_IN;
    gnTitleFrames = 0;
    gnTitleLine = MESSAGE_ROLL_TITLE_FIRST;
    gnTitleX = gnTitlePreviousX = gnTitleDrawnX = 0;
    gpDonutReplay = nullptr;
    gboDonutLoaded = FALSE;
    gboDonutStarted = FALSE;
}
