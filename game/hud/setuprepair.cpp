/*
 * Runs the service between stages, where a player spends a time allowance on car set-up choices
 * and part repairs; both are kept in the player's record, the current values beside those the
 * service opened with, so that a change can be undone and paid back. SetupRepair_Handler is called
 * each tick: it brings the screen up once through SetupRepair_Initialise, steps the fade and moves
 * a three-state screen from fading in (0) to taking keys (1) to fading out (2). After the fade-out
 * it opens the next player's service or closes. SetupRepair_Update draws each frame: backdrop,
 * header, stage line, icon, then the current menu, whose draw callback draws the other sections
 * grey before its own. The module state in g, the menus and the record bytes are shared by all of
 * these.
 */
#include "game/hud/setuprepair.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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
#include "engine/pc/display/dk_surf.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/sound/dk_qsnd.h"
#include "game/data/cartable.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/data/soundvol.h"
#include "game/hud/gamefade.h"
#include "game/hud/screenfrac.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/keys.h"
#include "game/race/netplay.h"
#include "game/race/stageinfo.h"
#include "game/vehicle/le_bytes.h"

namespace
{

// --- The service's rules

constexpr int kSettings = SETUPREPAIR_SETTINGS;
constexpr int kParts = SETUPREPAIR_PARTS;
constexpr int32_t kAllowance = SETUPREPAIR_ALLOWANCE;
// The part records start right after the two-byte setting pairs; with five settings that is
// PI_SETUP_PAIRS + 10.
constexpr int kPartsField = PI_SETUP_PAIRS + 2 * kSettings; // three bytes a part
// Byte indices in a part record: byte 0 holds the cost, byte 1 the condition now and byte 2 the
// condition the service opened with.
constexpr int kCondition = 1;
constexpr int kStartCondition = 2;
// A part at 100 percent counts as sound and has nothing to repair.
constexpr int kSound = 100;
// The cost sits in the low six bits of a pair's or a part's first byte, so it runs 0 to 63.
constexpr uint8_t kCostBits = 0x3F;
// A pair's second byte holds the current choice in bits 0 to 2 and the opening choice in bits 3 to
// 5; 0x0A, for example, is current choice 2 and opening choice 1.
constexpr uint8_t kChoiceBits = 0x07;
constexpr uint8_t kStartChoiceBits = 0x38;
// The condition percent uses the low seven bits; SetPercent leaves bit 7 as it finds it.
constexpr uint8_t kPercentBits = 0x7F;

// The settings' choices, TYRES, SUSPENSION, BRAKES, STEERING and GEAR_RATIO.
constexpr int kChoiceCounts[kSettings] = {4, 3, 3, 3, 5};

// By rally index: each country's set-up, and the stages before which service is offered (bit
// s for stage index s). Rally indices run to 15 in the nibble; those past the tables have
// neither.
constexpr int kRallyRows = 9;
// One row per rally index, one value per setting in the kChoiceCounts order; row 4, {3, 2, 1, 1,
// 4}, sets tyres 3, suspension 2, brakes 1, steering 1 and gear ratio 4.
constexpr uint8_t kCountryDefaults[kRallyRows][kSettings] = {
    {1, 1, 1, 1, 2}, {1, 1, 1, 1, 4}, {2, 1, 1, 1, 2}, {1, 2, 1, 1, 3}, {3, 2, 1, 1, 4},
    {0, 1, 1, 1, 4}, {1, 1, 1, 1, 4}, {2, 2, 1, 1, 4}, {1, 1, 1, 1, 2},
};
// Bit s set means service before stage index s; 0x15 is bits 0, 2 and 4, 0x65 is bits 0, 2, 5 and
// 6, and row 8's 0x0F covers stages 0 to 3.
constexpr uint8_t kServicePoints[kRallyRows] = {0x15, 0x65, 0x15, 0x55, 0x15,
                                                0x65, 0x15, 0x55, 0x0F};
// The school's car set-up lessons, tasks 3 and 4 of level 2.
constexpr int kSchoolSetupLevel = 2;
// Task 3 takes row 0 of kSchoolSetups and task 4 takes row 1.
constexpr int kSchoolFirstSetupTask = 3;
constexpr uint8_t kSchoolSetups[2][kSettings] = {{2, 1, 1, 1, 2}, {1, 1, 1, 1, 2}};

// The rally index of the secret stages and the super special stage's index.
constexpr int kSecretRally = 8;
// Stage index 6 is captioned and named as the super special instead of by its number.
constexpr int kSuperSpecialStage = 6;
// The bit of GD_GAME_TYPE that marks the secret stages; it picks their pictures, plaques and
// names.
constexpr uint8_t kSecretBit = 0x40;
// Secret stage indices 0 to 3 index kSecretStageText, kSecretPictures and kSecretPlaques.
constexpr int kSecretStages = 4;
// Fades run over this many frames.
constexpr int kFadeFrames = 12;

// --- Texts

constexpr int kTextContinue = 5;
constexpr int kTextViewStages = 25;
constexpr int kTextReset = 26;
constexpr int kTextSetupTitle = 27;
constexpr int kTextItemHead = 29;
constexpr int kTextChoiceHead = 30;
constexpr int kTextRepairTitle = 31;
constexpr int kTextConditionHead = 32;
constexpr int kTextPlayer = 34;
constexpr int kTextTime = 35;
constexpr int kTextRally = 36;
constexpr int kTextStage = 37;
constexpr int kTextSchool = 46;
constexpr int kTextSchoolLevel = 49;
constexpr int kTextSchoolTaskFirst = 54;
constexpr int kTextSuperSpecial = 68;
constexpr int kTextStageView = 249;
constexpr int kTextStageDetails = 261;
constexpr int kTextBonusStages = 303;
// Indexed by setting; the set-up lines' names.
constexpr int kSetupItemText[] = {16, 17, 18, 19, 20};
// Indexed by part; the repair lines' names. The third entry is text 18 in both lists.
constexpr int kRepairItemText[] = {21, 22, 18, 23, 24};
constexpr int kSettingNameText[] = {38, 39, 40, 41, 42};
// A setting's first value name and first value description; the others follow in order.
constexpr int kValueText[] = {145, 149, 152, 155, 158};
// A value's texts are the first text plus the value; tyres value 2 is text 147, and its
// description is text 165.
constexpr int kValueDescriptionText[] = {163, 167, 170, 173, 176};
// The rally names by rally index, the last one the secret and bonus rallies'.
constexpr int kRallyNameText[] = {60, 61, 62, 63, 64, 65, 66, 67, 68};
// Indexed by secret stage index.
constexpr int kSecretStageText[] = {304, 305, 306, 307};
// The submenus' range items' own words.
constexpr const char* kSettingWords[kSettings] = {"TYRES", "SUSPENSION", "BRAKES", "STEERING",
                                                  "GEAR_RATIO"};
// Each submenu's title for DkMenu_Init, in setting order.
constexpr const char* kSettingMenuTitles[kSettings] = {"SETUP TYRES MENU", "SETUP SUSPENSION MENU",
                                                       "SETUP BRAKES MENU", "SETUP STEERING MENU",
                                                       "SETUP GEAR RATIO MENU"};

// --- Assets

constexpr int kScreenIndex = 2; // 640x480
// Read by DkInitialiseDisplay into gaPalette.
constexpr const char* kPaletteFile = "ini\\setrpal.pal";
// Indexes kFontFiles and gAssets.apFonts, so its order must match the file list.
enum Font
{
    FONT_DIGIT_GREEN,
    FONT_DIGIT_GREY,
    FONT_DIGIT_WHITE_GREEN,
    FONT_DIGIT_RED,
    FONT_WHITE,
    FONT_WHITE_GREEN,
    FONT_GREY,
    FONT_DARK_GREEN,
    FONT_GREEN,
    FONT_YELLOW,
    FONT_YELLOW_GREEN,
    FONTS
};
constexpr const char* kFontFiles[FONTS] = {
    "fonts\\diggreen.fon", "fonts\\diggrey.fon", "fonts\\digwg.fon",    "fonts\\digred.fon",
    "fonts\\tripwhi.fon",  "fonts\\tripwg.fon",  "fonts\\tripgrey.fon", "fonts\\tripdgre.fon",
    "fonts\\tripgre.fon",  "fonts\\tripyel.fon", "fonts\\tripyg.fon"};
// The fonts' table holds one more than the screen loads.
constexpr int kFontTable = 12;
// The dial has one image per mark; DrawHeader lights one mark per two minutes of the shown clock.
constexpr int kDialFrames = 30;
constexpr int kIcons = 7;
// kSetupIcons and kRepairIcons index this list, so its order must not change.
constexpr const char* kIconNames[kIcons] = {"brakes", "electric", "engine", "gear",
                                            "steer",  "suspen",   "wheel"};
// The icon of each set-up item and of each repair item.
constexpr int kSetupIcons[kSettings] = {6, 5, 0, 4, 3};
constexpr int kRepairIcons[kParts] = {1, 4, 0, 2, 3};
constexpr int kUnusedBars = 3;
// One picture per stage index, loaded when the screen opens.
constexpr int kStageImages = 7;
// The plaque plays once through these frames and then holds the last.
constexpr int kPlaqueFrames = 15;
// Indexed by rally index; there are only eight, so rally 8 and later get no country pictures or
// plaques.
constexpr const char* kCountryCodes[] = {"nz", "gr", "mc", "aus", "sw", "co", "in", "uk"};
constexpr int kCountryCodeRows = static_cast<int>(std::size(kCountryCodes));
// The school's plaque comes from the country folder under this code.
constexpr const char* kSchoolCode = "uk";
// Indexed by secret stage index.
constexpr const char* kSecretPictures[kSecretStages] = {"Danger.bmp", "MileHigh.bmp", "RetSil.bmp",
                                                        "Trout.bmp"};
// Each pattern takes the frame number, 1 to 15, as two digits.
constexpr const char* kSecretPlaques[kSecretStages] = {
    "secret\\plaque\\Danger\\dang%.2d.bmp", "secret\\plaque\\MileHigh\\mile%.2d.bmp",
    "secret\\plaque\\Retsil\\Retsil%.2d.bmp", "secret\\plaque\\Trout\\Trout%.2d.bmp"};
// Loaded in this order when the screen opens; PlayWave plays the number of a SETUPREPAIR_WAVE
// constant as the sample index.
constexpr const char* kSampleNames[SETUPREPAIR_WAVES] = {
    "WHEEL.WAV", "UPDOWN.WAV", "TOGGLE.WAV", "FORWARD.WAV", "BACK.WAV", "DO.WAV", "UNDO.WAV"};
constexpr int kSampleRate = 22050;
constexpr int kSampleBits = 16;
// Every menu sound shares this channel, so each new sound cuts off the one before.
constexpr int kEffectsChannel = 0;
constexpr int kEffectsVolume = 0x7FFF;
// The music climbs by kMusicStep a frame to this level, which takes 200 frames from silence.
constexpr int kMusicVolume = 20000;
constexpr int kMusicStep = 100;

// --- Layout: 16.16 fractions of the screen, and pixels of the 640x480 screen

constexpr int kLeft = 0x11;
constexpr int kCentre = 0x12;
constexpr int kRight = 0x13;

struct PixelPoint
{
    int16_t x, y;
};
// Pixel positions of the dial's marks on the 640x480 backdrop, one per dial frame, placed without
// fractions.
constexpr PixelPoint kDialPositions[kDialFrames] = {
    {88, 115},  {96, 115},  {102, 120}, {107, 127}, {111, 133}, {114, 141}, {117, 148}, {117, 156},
    {114, 163}, {113, 171}, {107, 177}, {101, 182}, {95, 185},  {88, 188},  {81, 189},  {72, 189},
    {65, 186},  {59, 182},  {52, 177},  {48, 169},  {45, 163},  {43, 155},  {43, 147},  {45, 139},
    {47, 133},  {52, 127},  {57, 122},  {64, 118},  {71, 115},  {79, 113}};
// The arrows' bounce, one offset a step.
constexpr int kBounceSteps = 14;
// The arrows move out 0 to 7 pixels and back in over the 14 steps.
constexpr int kBounce[kBounceSteps] = {0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1};
// The bounce advances once more than this many milliseconds have passed since its last step, so a
// full cycle takes at least 14 x 16 = 224 ms.
constexpr uint32_t kBounceStepMs = 15;

// Each 16.16 fraction becomes pixels through ScreenFrac; 0.28 on a 640-wide screen is about 179
// pixels.
constexpr int32_t kSectionLeft = FfFromDecimal(0.28);
constexpr int32_t kTextX = FfFromDecimal(0.29);
constexpr int32_t kCostX = FfFromDecimal(0.365);
constexpr int32_t kNameX = FfFromDecimal(0.41);
constexpr int32_t kChoiceX = FfFromDecimal(0.54);
constexpr int32_t kHeaderY = FfFromDecimal(0.113);
constexpr int32_t kTimeX = FfFromDecimal(0.747);
// The x of the clock's tens digit, its units digit, the colon and the "00".
constexpr int32_t kClockX[4] = {FfFromDecimal(0.827), FfFromDecimal(0.845), FfFromDecimal(0.86),
                                FfFromDecimal(0.867)};
constexpr int32_t kStageLineY = FfFromDecimal(0.15);
constexpr int32_t kIconX = FfFromDecimal(0.745);
constexpr int32_t kSetupIconY = FfFromDecimal(0.216);
constexpr int32_t kRepairIconY = FfFromDecimal(0.551);
constexpr int32_t kSetupFrameY = FfFromDecimal(0.19);
constexpr int32_t kSetupTitleY = FfFromDecimal(0.2);
constexpr int32_t kRepairFrameY = FfFromDecimal(0.525);
constexpr int32_t kRepairTitleY = FfFromDecimal(0.535);
constexpr int32_t kContinueY = FfFromDecimal(0.85);
// The x of the continue bar's three items, which are justified left, centre and right.
constexpr int32_t kContinueX[3] = {FfFromDecimal(0.29), FfFromDecimal(0.605), FfFromDecimal(0.92)};
constexpr int32_t kValueX = FfFromDecimal(0.49);
constexpr int32_t kPictureX = FfFromDecimal(0.57);
constexpr int32_t kPictureY = FfFromDecimal(0.233);
constexpr int32_t kCaptionX = FfFromDecimal(0.75);
constexpr int32_t kCaptionY = FfFromDecimal(0.86);
constexpr int32_t kViewerLeftArrowX = FfFromDecimal(0.6);
constexpr int32_t kViewerRightArrowX = FfFromDecimal(0.88);
constexpr int32_t kDetailsTopY = FfFromDecimal(0.26);
constexpr int32_t kDetailsLinesY = FfFromDecimal(0.56);
constexpr int32_t kSecondHeadingY = FfFromDecimal(0.5);
// Percent of the screen's size; on 640x480 the frame is 422 by 139 pixels.
constexpr int kFrameWidthPercent = 66;
constexpr int kFrameHeightPercent = 29;
// The rule's length in pixels, which does not change with the screen's size.
constexpr int kRuleLength = 275;
constexpr int kArrowGap = 6;
constexpr int kLineGap = 2;
// The condition bar.
constexpr int kSegments = 35;
// With 35 segments 2 pixels wide every 3 pixels, the bar spans 104 pixels.
constexpr int kSegmentWidth = 2;
constexpr int kSegmentHeight = 10;
constexpr int kSegmentPitch = 3;

constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
// The bar under the continue bar's current item: the highlight bar's middle green, and how far
// it reaches round the text, in pixels.
constexpr uint8_t kContinueBarColour[4] = {0, 96, 0, 255};
constexpr int kBarMargin = 4;
// The icons are blitted with black as their colour.
constexpr uint8_t kIconColour[4] = {0, 0, 0, 255};
constexpr uint8_t kFrameColour[4] = {30, 140, 30, 255};
// The condition bar: the part's damage repaired before (below the start condition), repaired
// now, and not repaired; in the current menu and outside it.
constexpr uint8_t kSegmentSound[2][4] = {{63, 255, 8, 255}, {75, 75, 75, 255}};
constexpr uint8_t kSegmentRepaired[2][4] = {{255, 255, 9, 255}, {131, 131, 131, 255}};
constexpr uint8_t kSegmentDamaged[2][4] = {{12, 37, 0, 255}, {19, 19, 19, 255}};

// --- Module state

struct Service
{
    // Minutes left to spend; the choice and repair callbacks take from it and pay back into it.
    int32_t nAllowance = kAllowance;
    // The allowance the player's service opened with, which SetupRepair_ResetAll restores.
    int32_t nAllowanceAtStart = kAllowance;
    int nPlayer = 0;
    // Two in two-player and alternating games outside the school, otherwise one.
    int nPlayers = 1;
    // 0 while fading in, 1 while the menus take keys, 2 while fading out after Continue.
    int nScreenState = 0;
    // The fade's level from GameFade_Step, 16.16; it dims the backdrop and the condition bars.
    int32_t xFade = 0;
    // The menu that takes keys and is drawn; the line drawers compare against it to pick the
    // current menu's fonts.
    DK_MENU* pCurrent = nullptr;
    // Set once the screen has been brought up and cleared by the close; the handler's state
    // machine runs only while it is set.
    BOOL boOpened = FALSE;
    // Set by the close and cleared by the next SetupRepair_Update, which returns TRUE that once.
    BOOL boClosed = FALSE;
    // Set by the close and cleared by SetupRepair_Handler, which returns TRUE that once.
    BOOL boFinished = FALSE;
    // The screen's own.
    int nShownClock = 0;
    // Flips each frame to alternate the colon's grey.
    int nColonBlink = 0;
    int nMusicChannel = 0;
    int nMusicWave = 0;
    int nMusicVolume = 0;
    int nAnimationStep = 0;
    uint32_t uAnimationTime = 0;
    // The y cursor that the section title sets and each drawn line moves below itself.
    int32_t xSectionY = 0;
    // The plaque frame shown; Viewer_Initialise restarts it on each entry to the viewer.
    int nPlaqueFrame = 0;
    int nFrameWidth = 0;
    int nFrameHeight = 0;
    // The last sound played, -1 before any.
    int nLastWave = -1;
};
Service g;
// Copies of the header, clock and stage texts the last frame drew, for the test hooks.
SetupRepairFrameTexts gFrameTexts;

struct Assets
{
    DK_FONT* apFonts[FONTS] = {};
    DK_SURFACE* pBackdrop = nullptr;
    DK_SURFACE* apDial[kDialFrames] = {};
    DK_SURFACE* apIcons[kIcons] = {};
    DK_SURFACE* pLeftArrow = nullptr;
    DK_SURFACE* pRightArrow = nullptr;
    DK_SURFACE* pHighlightBar = nullptr;
    DK_SURFACE* apBars[kUnusedBars] = {};
    DK_SURFACE* pLcd = nullptr;
    DK_SURFACE* apStageImages[kStageImages] = {};
    DK_SURFACE* apPlaque[kPlaqueFrames] = {};
};
Assets gAssets;
// Filled by DkInitialiseDisplay from kPaletteFile.
DK_PALETTE_ENTRY gaPalette[256];

DK_MENU gSetupMenu;
DK_MENU gaSettingMenus[kSettings];
DK_MENU gRepairMenu;
DK_MENU gContinueMenu;
DK_MENU gViewerMenu;

// The top menus have no back sound; the submenus play one as they return.
constexpr DK_MENU_FEEDBACK kTopMenuSounds = {SetupRepair_PlayMoveSound, SetupRepair_PlayChangeSound,
                                             SetupRepair_PlayForwardSound, nullptr};
constexpr DK_MENU_FEEDBACK kSubmenuSounds = {SetupRepair_PlayMoveSound, SetupRepair_PlayChangeSound,
                                             SetupRepair_PlayForwardSound,
                                             SetupRepair_PlayBackSound};

// --- The records

uint8_t* PlayerRecord()
{
    // NULL when there is no record; every caller of this helper checks for that before using it.
    return GameData_GetPlayerInfoForWrite(g.nPlayer);
}

uint8_t* SettingPair(uint8_t* pInfo, int nSetting)
{
    // Setting 4's pair starts at PI_SETUP_PAIRS + 8.
    return pInfo + PI_SETUP_PAIRS + 2 * nSetting;
}

uint8_t* PartRecord(uint8_t* pInfo, int nPart)
{
    // Part 2's record starts at kPartsField + 6.
    return pInfo + kPartsField + 3 * nPart;
}

int Choice(const uint8_t* pPair)
{
    return pPair[1] & kChoiceBits;
}

int StartChoice(const uint8_t* pPair)
{
    // The second byte 0x0A gives opening choice 1.
    return (pPair[1] & kStartChoiceBits) >> 3;
}

void SetChoice(uint8_t* pPair, int nChoice)
{
    // Only bits 0 to 2 change, so the opening choice and the top two bits survive.
    pPair[1] = static_cast<uint8_t>((pPair[1] & ~kChoiceBits) | (nChoice & kChoiceBits));
}

int Cost(const uint8_t* pRecord)
{
    // Reads byte 0 of either a setting pair or a part record.
    return pRecord[0] & kCostBits;
}

int Percent(const uint8_t* pPart, int nByte)
{
    return pPart[nByte] & kPercentBits;
}

void SetPercent(uint8_t* pPart, int nByte, int nPercent)
{
    pPart[nByte] = static_cast<uint8_t>((pPart[nByte] & ~kPercentBits) | (nPercent & kPercentBits));
}

int Rally()
{
    // The selection byte holds the rally in its low nibble and the stage index in its high one;
    // 0x24 is rally 4, stage index 2.
    return GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
}

int StageIndex()
{
    return GameData_GetByte(GD_STAGE_SELECTION) >> 4;
}

bool SecretStage()
{
    return (GameData_GetByte(GD_GAME_TYPE) & kSecretBit) != 0;
}

bool SchoolSetupLesson()
{
    // Only tasks 3 and later of school level 2 are set-up lessons.
    return GameData_GetSchoolGroup() == kSchoolSetupLevel &&
           GameData_GetSchoolTask() >= kSchoolFirstSetupTask;
}

// The choice as an index of the setting's values: one outside them (a record from a damaged file)
// shows as the nearest.
int ValueIndex(int nSetting, int nChoice)
{
    // A tyre choice of 7 shows as 3, the last of the four values.
    return std::clamp(nChoice, 0, kChoiceCounts[nSetting] - 1);
}

// A setting's value name and its description; "" for a value the setting does not have.
const char* ValueName(int nSetting, int nValue)
{
    // Out-of-range settings or values give an empty name instead of reading another setting's
    // text.
    if (nSetting < 0 || nSetting >= kSettings || nValue < 0 || nValue >= kChoiceCounts[nSetting])
        return "";
    return DkGetText(kValueText[nSetting] + nValue);
}

const char* ValueDescription(int nSetting, int nValue)
{
    if (nSetting < 0 || nSetting >= kSettings || nValue < 0 || nValue >= kChoiceCounts[nSetting])
        return "";
    return DkGetText(kValueDescriptionText[nSetting] + nValue);
}

BOOL AnyPartCosts(const uint8_t* pInfo)
{
    // Decides whether the repair menu is linked in; SetupRepair_Open clears every cost on a first
    // stage, a lesson or a game against the record, which leaves it out.
    for (int k = 0; k < kParts; ++k)
        if ((pInfo[kPartsField + 3 * k] & kCostBits) != 0)
            return TRUE;
    return FALSE;
}

// --- Sounds

void PlayWave(int nWave)
{
    g.nLastWave = nWave;
    // Stopped first so that a sound starts at once even while the previous one plays.
    DkStopQChannel(kEffectsChannel);
    DkPlayQSample(nWave, kEffectsChannel, 0);
    // The volume is set again after each play.
    SoundMix_SetCarChannelVolume(kEffectsChannel, kEffectsVolume);
}

// --- Menus

int SettingOf(const DK_MENU_ITEM* pItem)
{
    // The item's id minus SETUPREPAIR_ID_TYRES; ids outside the five settings, or no item, give
    // -1.
    const int nSetting = pItem != nullptr ? pItem->nId - SETUPREPAIR_ID_TYRES : -1;
    return nSetting >= 0 && nSetting < kSettings ? nSetting : -1;
}

int PartOf(const DK_MENU_ITEM* pItem)
{
    // The same by SETUPREPAIR_ID_FIRST_PART, giving -1 outside the five parts.
    const int nPart = pItem != nullptr ? pItem->nId - SETUPREPAIR_ID_FIRST_PART : -1;
    return nPart >= 0 && nPart < kParts ? nPart : -1;
}

bool IsSettingMenu(const DK_MENU* pMenu)
{
    // True only for a pointer into the gaSettingMenus array.
    return pMenu >= &gaSettingMenus[0] && pMenu < &gaSettingMenus[kSettings];
}

// A set-up submenu shows the setting's current choice whenever it is entered.
DK_MENU* SettingMenu_Initialise(DK_MENU* pMenu, uint8_t)
{
    // Registered as the submenu's initialise callback; it copies the record's choice into the
    // range item so the value shown starts from the current choice, not from the one last browsed.
    uint8_t* pInfo = PlayerRecord();
    DK_MENU_ITEM* pItem = pMenu->nItemCount > 0 ? &pMenu->aItems[0] : nullptr;
    const int nSetting = SettingOf(pItem);
    if (pInfo != nullptr && nSetting >= 0)
        pItem->nValue = ValueIndex(nSetting, Choice(SettingPair(pInfo, nSetting)));
    return pMenu;
}

// The number of stages the viewer offers from the coming one.
int ViewerCount()
{
    // The school, games against the record and difficulty 0 show only the coming stage.
    if (GameData_IsRallySchool() || GameData_GetGameMode() == GAME_MODE_AGAINST_RECORD ||
        GameData_GetDifficulty() == 0)
        return 1;
    const int nStage = StageIndex();
    // The country's stage count is the low nibble of GD_COUNTRY_STAGES.
    const int nStages = GameData_GetByte(GD_COUNTRY_STAGES) & 0x0F;
    const int nRally = Rally();
    int nNext = nStages;
    // The count runs to the next stage with a service point, or to the last stage when none
    // follows.
    for (int i = nStage + 1; i < nStages; ++i)
        if (nRally < kRallyRows && ((kServicePoints[nRally] >> i) & 1))
        {
            nNext = i;
            break;
        }
    // Rally 1 (0x65) at stage index 2 of 7 stages finds the next service at 5, so the viewer
    // offers 3 stages; at least one is offered.
    return std::max(1, nNext - nStage);
}

DK_MENU* Viewer_Initialise(DK_MENU* pMenu, uint8_t)
{
    if (pMenu->nItemCount > 0)
    {
        // The range item's values are the stages on offer, starting at the coming one.
        pMenu->aItems[0].nValueCount = ViewerCount();
        pMenu->aItems[0].nValue = 0;
    }
    // The plaque's animation restarts on each entry to the viewer.
    g.nPlaqueFrame = 0;
    return pMenu;
}

void Viewer_Back(DK_MENU*, DK_MENU_ITEM*)
{
    // Choosing in the viewer returns to the continue bar.
    DkMenu_SetPendingMenu(&gContinueMenu);
    SetupRepair_PlayForwardSound(nullptr, nullptr, TRUE);
}

void PassKeys(uint32_t uKeys)
{
    // The menu handles the keys and hands back a menu only when the focus moves; that menu becomes
    // current and is entered.
    DK_MENU* pNext = DkMenu_HandleInput(g.pCurrent, uKeys);
    if (pNext != nullptr)
    {
        g.pCurrent = pNext;
        DkMenu_Enter(pNext, 0);
    }
}

// --- Drawing

int32_t FracY(int nY)
{
    // Pixels down as a 16.16 fraction of the height; 2 pixels on a 480-high screen is 273. A zero
    // height gives 0.
    const int nHeight = ScreenFrac_Height();
    return nHeight > 0 ? static_cast<int32_t>((static_cast<int64_t>(nY) << 16) / nHeight) : 0;
}

DK_SURFACE* Back()
{
    return &d2d->BackSurface;
}

int32_t Print(int32_t xX, int32_t xY, const char* pszText, int nFont, int nJustification = kLeft,
              const uint8_t* pColour = kWhite)
{
    // Callers take the returned value as the y just below the printed text, for the next line.
    return DkPrintTextScaled(xX, xY, pszText, gAssets.apFonts[nFont], Back(), pColour,
                             nJustification);
}

void Blit(DK_SURFACE* pSurface, int nX, int nY)
{
    if (pSurface != nullptr)
        DkBlitSurfaceAt(pSurface, nX, nY, kWhite, 0);
}

void FillRect(int nX, int nY, int nW, int nH, const uint8_t* pColour)
{
    // A zero or negative size draws nothing.
    if (nW <= 0 || nH <= 0)
        return;
    const DK_RECT rect = {static_cast<int16_t>(nX), static_cast<int16_t>(nY),
                          static_cast<int16_t>(nW), static_cast<int16_t>(nH)};
    DkFillRect(Back(), &rect, pColour);
}

// The box around the active section and the rule under its title.
void DrawFrameBox(int32_t xY)
{
    // Four one-pixel lines: top, bottom, left and right edges.
    const int nX = ScreenFrac_PixelX(kSectionLeft);
    const int nY = ScreenFrac_PixelY(xY);
    const int nW = g.nFrameWidth;
    const int nH = g.nFrameHeight;
    FillRect(nX, nY, nW, 1, kFrameColour);
    FillRect(nX, nY + nH - 1, nW, 1, kFrameColour);
    FillRect(nX, nY, 1, nH, kFrameColour);
    FillRect(nX + nW - 1, nY, 1, nH, kFrameColour);
}

void DrawRule(int32_t xY)
{
    FillRect(ScreenFrac_PixelX(kTextX), ScreenFrac_PixelY(xY), kRuleLength, 1, kFrameColour);
}

const char* CarName()
{
    const uint8_t* pInfo = GameData_GetPlayerInfo(g.nPlayer);
    // The car type is the record's low nibble at PI_CAR_TYPE.
    return CarTable_GetFullName(pInfo[PI_CAR_TYPE] & 0x0F);
}

// A section's title "%s: %s" with the car's name, the rule under it in the active section, and
// the column heads; returns the y of the first line.
int32_t DrawSectionTitle(int32_t xY, int nTitleText, int nLastHeadText, bool boActive)
{
    char szTitle[128];
    // The title is the section's text and the car's name; snprintf cuts it to the buffer.
    std::snprintf(szTitle, sizeof szTitle, "%s: %s", DkGetText(nTitleText), CarName());
    const int32_t xBelow = Print(kTextX, xY, szTitle, boActive ? FONT_WHITE : FONT_GREY);
    if (boActive)
        DrawRule(xBelow);
    // The column heads are placed kLineGap pixels below the title.
    const int32_t xHeads = xBelow + FracY(kLineGap);
    const int nFont = boActive ? FONT_DARK_GREEN : FONT_GREY;
    int32_t xLines = Print(kTextX, xHeads, DkGetText(kTextTime), nFont);
    // The line's height comes from the tallest of the three heads.
    xLines = std::max(xLines, Print(kNameX, xHeads, DkGetText(kTextItemHead), nFont));
    xLines = std::max(xLines, Print(kChoiceX, xHeads, DkGetText(nLastHeadText), nFont));
    // The first line starts kLineGap pixels below the heads.
    return xLines + FracY(kLineGap);
}

// A line's fonts: on the highlight bar, in the current menu, elsewhere.
struct LineFonts
{
    // The digit font for the cost.
    int nDigits;
    // The font for the name and an unchanged choice.
    int nText;
    // The font for a choice that differs from the opening one.
    int nChanged;
};

LineFonts FontsFor(bool boHighlighted, bool boCurrentMenu)
{
    if (boHighlighted)
        return {FONT_DIGIT_WHITE_GREEN, FONT_WHITE_GREEN, FONT_YELLOW_GREEN};
    if (boCurrentMenu)
        return {FONT_DIGIT_GREEN, FONT_GREEN, FONT_YELLOW};
    return {FONT_DIGIT_GREY, FONT_GREY, FONT_GREY};
}

// The start of a line: the highlight bar under it when it is highlighted, and its cost.
int32_t DrawLineStart(int32_t xY, int nCost, const LineFonts& fonts, bool boHighlighted)
{
    // The bar starts one pixel right of the section's edge and one above the text.
    if (boHighlighted)
        Blit(gAssets.pHighlightBar, ScreenFrac_PixelX(kSectionLeft) + 1, ScreenFrac_PixelY(xY) - 1);
    char szCost[16];
    // The cost is shown as minutes with ":00"; a cost of 3 reads "3:00", right-justified at
    // kCostX.
    std::snprintf(szCost, sizeof szCost, "%d:00", nCost);
    return Print(kCostX, xY, szCost, fonts.nDigits, kRight);
}

void DrawSetupLine(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected)
{
    // Registered as each set-up item's draw callback and also called by DrawSetupSection when the
    // section is grey.
    const int nSetting = SettingOf(pItem);
    uint8_t* pInfo = PlayerRecord();
    if (nSetting < 0 || pInfo == nullptr || d2d == nullptr)
        return;
    const bool boCurrentMenu = pMenu == g.pCurrent;
    // Only the current menu shows a highlighted line.
    const bool boHighlighted = boCurrentMenu && boSelected;
    const LineFonts fonts = FontsFor(boHighlighted, boCurrentMenu);
    const uint8_t* pPair = SettingPair(pInfo, nSetting);
    // Starts at the cursor the title or the line above left, so the lines must be drawn in order
    // after the title.
    const int32_t xY = g.xSectionY;
    int32_t xBelow = DrawLineStart(xY, Cost(pPair), fonts, boHighlighted);
    xBelow = std::max(xBelow, Print(kNameX, xY, pItem->pszText, fonts.nText));
    const int nChoice = Choice(pPair);
    // A choice changed in this service is drawn in the changed font.
    const int nFont = nChoice != StartChoice(pPair) ? fonts.nChanged : fonts.nText;
    xBelow = std::max(xBelow, Print(kChoiceX, xY, ValueName(nSetting, nChoice), nFont));
    // The next line starts below the tallest text of this one.
    g.xSectionY = xBelow;
}

// The condition bar: 35 segments, segment k standing for k x 100 / 35 percent; the last one
// counts as below a condition only when that is 100.
void DrawConditionBar(int nX, int nY, int nStart, int nNow, bool boCurrentMenu)
{
    // Row 0 of the colour tables for the current menu, row 1 otherwise.
    const int nShade = boCurrentMenu ? 0 : 1;
    const bool boFading = g.nScreenState != 1;
    for (int k = 0; k < kSegments; ++k)
    {
        // Segment 10 stands for 28 percent; a part opened at 20 and repaired to 100 shows it in
        // the repaired colour.
        const int nPercent = k * 100 / kSegments;
        const auto below = [&](int nValue)
        { return k == kSegments - 1 ? nValue == kSound : nPercent < nValue; };
        const uint8_t* pColour = below(nStart) ? kSegmentSound[nShade]
                                 : below(nNow) ? kSegmentRepaired[nShade]
                                               : kSegmentDamaged[nShade];
        uint8_t colour[4] = {pColour[0], pColour[1], pColour[2], 255};
        // Outside the input state each channel is scaled by the fade; at 0x8000 a channel of 255
        // becomes 127.
        if (boFading)
            for (int c = 0; c < 3; ++c)
                colour[c] =
                    static_cast<uint8_t>((pColour[c] * static_cast<int64_t>(g.xFade)) >> 16);
        FillRect(nX + k * kSegmentPitch, nY, kSegmentWidth, kSegmentHeight, colour);
    }
}

void DrawRepairLine(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected)
{
    const int nPart = PartOf(pItem);
    uint8_t* pInfo = PlayerRecord();
    if (nPart < 0 || pInfo == nullptr || d2d == nullptr)
        return;
    const bool boCurrentMenu = pMenu == g.pCurrent;
    const bool boHighlighted = boCurrentMenu && boSelected;
    const LineFonts fonts = FontsFor(boHighlighted, boCurrentMenu);
    const uint8_t* pPart = PartRecord(pInfo, nPart);
    const int32_t xY = g.xSectionY;
    int32_t xBelow = DrawLineStart(xY, Cost(pPart), fonts, boHighlighted);
    xBelow = std::max(xBelow, Print(kNameX, xY, pItem->pszText, fonts.nText));
    const int nTop = ScreenFrac_PixelY(xY);
    // The line is at least a segment tall, so the bar fits even beside a short name.
    const int nBottom = std::max(ScreenFrac_PixelY(xBelow), nTop + kSegmentHeight);
    // The bar is centred between the line's top and bottom.
    DrawConditionBar(ScreenFrac_PixelX(kChoiceX), (nTop + nBottom - kSegmentHeight) / 2,
                     Percent(pPart, kStartCondition), Percent(pPart, kCondition), boCurrentMenu);
    // The cursor moves to the line's bottom in pixels, turned back into a fraction.
    g.xSectionY = FracY(nBottom);
}

void DrawContinueItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boSelected)
{
    if (pItem == nullptr || d2d == nullptr)
        return;
    // The slot 0 to 2 picks the item's x and its left, centre or right justification; other ids
    // draw nothing.
    const int nSlot = pItem->nId - SETUPREPAIR_ID_VIEW_STAGES;
    if (nSlot < 0 || nSlot > 2)
        return;
    constexpr int kJustifications[3] = {kLeft, kCentre, kRight};
    const bool boCurrentMenu = pMenu == g.pCurrent;
    const bool boHighlighted = boCurrentMenu && boSelected;
    const int nFont = boHighlighted ? FONT_WHITE_GREEN : boCurrentMenu ? FONT_GREEN : FONT_GREY;
    if (boHighlighted && pItem->pszText != nullptr && gAssets.apFonts[nFont] != nullptr)
    {
        // The item under the cursor stands on a bar of the highlight's green, as a line does,
        // so that it tells from the green of the others.
        const DK_FONT* pFont = gAssets.apFonts[nFont];
        const int nW = DkStringLength(pItem->pszText, pFont);
        const int nH = DkStringHeight(pItem->pszText, pFont);
        const int nX = ScreenFrac_PixelX(kContinueX[nSlot]);
        // The bar's left edge depends on the justification; a 100-pixel text in the centre slot
        // starts 50 pixels left of its x.
        const int nLeft = nSlot == 0 ? nX : nSlot == 1 ? nX - nW / 2 : nX - nW;
        // The bar reaches 4 pixels past each side, 2 above the text and 2 below it.
        FillRect(nLeft - kBarMargin, ScreenFrac_PixelY(kContinueY) - kBarMargin / 2,
                 nW + 2 * kBarMargin, nH + kBarMargin, kContinueBarColour);
    }
    Print(kContinueX[nSlot], kContinueY, pItem->pszText, nFont, kJustifications[nSlot]);
}

// Each section as a menu other than its own draws it: title, heads and lines, all grey.
void DrawSetupSection(bool boActive)
{
    // The active section draws only its frame and title; its lines come from the menu's item
    // callbacks with the selection, so drawing them here too would repeat them in grey.
    if (boActive)
        DrawFrameBox(kSetupFrameY);
    g.xSectionY = DrawSectionTitle(kSetupTitleY, kTextSetupTitle, kTextChoiceHead, boActive);
    if (boActive)
        return;
    for (int n = 0; n < gSetupMenu.nItemCount; ++n)
        DrawSetupLine(&gSetupMenu, &gSetupMenu.aItems[n], FALSE);
}

void DrawRepairSection(bool boActive)
{
    if (boActive)
        DrawFrameBox(kRepairFrameY);
    g.xSectionY = DrawSectionTitle(kRepairTitleY, kTextRepairTitle, kTextConditionHead, boActive);
    if (boActive)
        return;
    for (int n = 0; n < gRepairMenu.nItemCount; ++n)
        DrawRepairLine(&gRepairMenu, &gRepairMenu.aItems[n], FALSE);
}

void DrawContinueSection()
{
    for (int n = 0; n < gContinueMenu.nItemCount; ++n)
        DrawContinueItem(&gContinueMenu, &gContinueMenu.aItems[n], FALSE);
}

void DrawSetupMenu(DK_MENU*)
{
    // The other sections are drawn first; the active section's title then sets the cursor its
    // lines draw from.
    DrawRepairSection(false);
    DrawContinueSection();
    DrawSetupSection(true);
}

void DrawRepairMenu(DK_MENU*)
{
    DrawSetupSection(false);
    DrawContinueSection();
    DrawRepairSection(true);
}

void DrawContinueMenu(DK_MENU*)
{
    // The continue bar's own items come from its item callbacks.
    DrawSetupSection(false);
    DrawRepairSection(false);
}

int ArrowWidth(DK_SURFACE* pArrow)
{
    // A missing arrow counts as zero width.
    return pArrow != nullptr ? pArrow->rect.w : 0;
}

// A value between arrows, each shown while there is a value that way, moved out by the bounce.
void DrawArrows(int nLeftEdge, int nRightEdge, int nY, bool boLeft, bool boRight)
{
    // The bounce runs on the step that SetupRepair_Update advances.
    const int nBounce = kBounce[g.nAnimationStep % kBounceSteps];
    if (boLeft)
        Blit(gAssets.pLeftArrow, nLeftEdge - ArrowWidth(gAssets.pLeftArrow) - nBounce, nY);
    if (boRight)
        Blit(gAssets.pRightArrow, nRightEdge + nBounce, nY);
}

// Registered as each setting submenu's draw callback; the submenu replaces the set-up section with
// the setting's page.
void DrawSettingSubmenu(DK_MENU*, DK_MENU_ITEM* pItem, BOOL)
{
    const int nSetting = SettingOf(pItem);
    uint8_t* pInfo = PlayerRecord();
    if (nSetting < 0 || pInfo == nullptr || d2d == nullptr)
        return;
    DrawRepairSection(false);
    DrawContinueSection();
    DrawFrameBox(kSetupFrameY);
    char szLine[160];
    std::snprintf(szLine, sizeof szLine, "%s: %s", DkGetText(kTextSetupTitle), CarName());
    int32_t xY = Print(kTextX, kSetupTitleY, szLine, FONT_WHITE);
    DrawRule(xY);
    xY += FracY(2 * kLineGap);
    std::snprintf(szLine, sizeof szLine, "%s: %s", DkGetText(kSettingNameText[nSetting]),
                  ValueName(nSetting, StartChoice(SettingPair(pInfo, nSetting))));
    xY = Print(kTextX, xY, szLine, FONT_GREEN) + FracY(2 * kLineGap);
    const int nValue = pItem->nValue;
    // The description is of the value under the cursor, not of the chosen one.
    xY = Print(kTextX, xY, ValueDescription(nSetting, nValue), FONT_WHITE) + FracY(4 * kLineGap);
    const char* pszValue = ValueName(nSetting, nValue);
    Print(kValueX, xY, pszValue, FONT_YELLOW, kCentre);
    // Half the value's width, so the arrows sit kArrowGap pixels outside the centred text.
    const int nHalf = DkStringLength(pszValue, gAssets.apFonts[FONT_YELLOW]) / 2;
    const int nCentre = ScreenFrac_PixelX(kValueX);
    // The left arrow shows above value 0 and the right one below the last value.
    DrawArrows(nCentre - nHalf - kArrowGap, nCentre + nHalf + kArrowGap, ScreenFrac_PixelY(xY),
               nValue > 0, nValue < pItem->nValueCount - 1);
}

// Where a rally's plaque hangs over the viewed stage's picture.
void PlaquePosition(int nRally, int nViewed, int32_t* pxX, int32_t* pxY)
{
    // The secret stages place the plaque by whether the first picture is viewed; the other rallies
    // by rally and viewed stage.
    if (SecretStage())
    {
        *pxX = nViewed == 0 ? FfFromDecimal(0.75) : FfFromDecimal(0.74);
        *pxY = nViewed == 0 ? FfFromDecimal(0.17) : FfFromDecimal(0.18);
    }
    else if (nRally == 1 || nRally == 5 || (nRally == 0 && nViewed == 2) ||
             (nRally == 2 && nViewed == 1))
    {
        *pxX = FfFromDecimal(0.74);
        *pxY = FfFromDecimal(0.16);
    }
    else
    {
        *pxX = FfFromDecimal(0.6);
        *pxY = FfFromDecimal(0.16);
    }
}

void DrawViewer(DK_MENU*, DK_MENU_ITEM* pItem, BOOL)
{
    if (pItem == nullptr || d2d == nullptr)
        return;
    const bool boSchool = GameData_IsRallySchool();
    // The school uses its level and task in place of the rally and stage.
    const int nRally = boSchool ? GameData_GetSchoolGroup() : Rally();
    const int nFirst = boSchool ? GameData_GetSchoolTask() : StageIndex();
    // Viewing value 1 from stage index 2 shows stage index 3's picture.
    const int nViewed = nFirst + pItem->nValue;
    if (nViewed >= 0 && nViewed < kStageImages)
        Blit(gAssets.apStageImages[nViewed], ScreenFrac_PixelX(kPictureX),
             ScreenFrac_PixelY(kPictureY));
    // The plaque advances a frame per draw and then holds its last frame.
    if (g.nPlaqueFrame < kPlaqueFrames - 1)
        ++g.nPlaqueFrame;
    int32_t xPlaqueX = 0, xPlaqueY = 0;
    PlaquePosition(nRally, nViewed, &xPlaqueX, &xPlaqueY);
    Blit(gAssets.apPlaque[g.nPlaqueFrame], ScreenFrac_PixelX(xPlaqueX),
         ScreenFrac_PixelY(xPlaqueY));

    char szCaption[96];
    // In the school the caption is the task's name whatever value is viewed.
    if (boSchool)
        std::snprintf(szCaption, sizeof szCaption, "%s",
                      DkGetText(kTextSchoolTaskFirst + GameData_GetSchoolTask()));
    else if (nViewed == kSuperSpecialStage)
        std::snprintf(szCaption, sizeof szCaption, "%s", DkGetText(kTextSuperSpecial));
    else
        std::snprintf(szCaption, sizeof szCaption, "%s %d", DkGetText(kTextStage), nViewed + 1);
    Print(kCaptionX, kCaptionY, szCaption, FONT_GREEN, kCentre);
    DrawArrows(ScreenFrac_PixelX(kViewerLeftArrowX), ScreenFrac_PixelX(kViewerRightArrowX),
               ScreenFrac_PixelY(kCaptionY), pItem->nValue > 0,
               pItem->nValue < pItem->nValueCount - 1);

    DrawRule(Print(kTextX, kSetupTitleY, DkGetText(kTextStageView), FONT_WHITE));
    DrawRule(Print(kTextX, kSecondHeadingY, DkGetText(kTextStageDetails), FONT_WHITE));
    // The details are drawn for the viewed stage between the two y's.
    StageInfo_DrawDetails(nRally, nViewed, kTextX, kDetailsTopY, kDetailsLinesY,
                          gAssets.apFonts[FONT_GREEN], kWhite);
}

// The backdrop, dimmed while the first player's service fades in or the last one's fades out
// (a grey of 128 shows it as drawn).
void DrawBackdrop()
{
    Blit(gAssets.pBackdrop, 0, 0);
    // Only the first player's fade-in and the last player's fade-out dim the backdrop; between
    // players it stays as drawn.
    const bool boFirstIn = g.nScreenState == 0 && g.nPlayer == 0;
    const bool boLastOut = g.nScreenState == 2 && g.nPlayer == g.nPlayers - 1;
    // The dim remap works only on the 8-bit screen.
    if (!(boFirstIn || boLastOut) || d2d->nBitsPerPixel != 8)
        return;
    // A fade of 0x8000 gives grey 64, 50 percent; a full fade gives 128 and 100 percent, which
    // skips the remap.
    const int nGrey =
        static_cast<int>((static_cast<int64_t>(std::clamp(g.xFade, 0, 65536)) * 128) >> 16);
    const int nPercent = nGrey * 100 / 128;
    if (nPercent >= 100)
        return;
    uint8_t auRemap[256];
    DkMakeDimRemap(nPercent, auRemap);
    const DK_RECT whole = {0, 0, static_cast<int16_t>(d2d->nWidth),
                           static_cast<int16_t>(d2d->nHeight)};
    // The remap runs over the whole back surface after the backdrop is blitted, before anything
    // else is drawn on it.
    DkRemapSurfaceRect(Back(), &whole, auRemap);
}

// The player, the allowance's caption and clock, and the dial's lit marks.
void DrawHeader()
{
    char szLine[96];
    const uint8_t* pInfo = GameData_GetPlayerInfo(g.nPlayer);
    char szName[PLAYER_NAME_SIZE + 1];
    // The name is copied out with room for its terminator.
    GameData_CopyPlayerName(pInfo, szName);
    std::snprintf(szLine, sizeof szLine, "%s %d: %s", DkGetText(kTextPlayer), g.nPlayer + 1,
                  szName);
    std::snprintf(gFrameTexts.szHeader, sizeof gFrameTexts.szHeader, "%s", szLine);
    Print(kTextX, kHeaderY, szLine, FONT_YELLOW);
    Print(kTimeX, kHeaderY, DkGetText(kTextTime), FONT_YELLOW, kRight);

    // The clock counts up from 0 when the screen opens and, after a purchase, runs down one minute
    // a frame.
    if (g.nShownClock < g.nAllowance)
        ++g.nShownClock;
    else if (g.nShownClock > g.nAllowance)
        --g.nShownClock;
    // The clock is clamped to the allowance's range before it is split into two digits.
    const int nMinutes = std::clamp(g.nShownClock, 0, static_cast<int>(kAllowance));
    const char szTens[2] = {static_cast<char>('0' + nMinutes / 10), '\0'};
    const char szUnits[2] = {static_cast<char>('0' + nMinutes % 10), '\0'};
    Print(kClockX[0], kHeaderY, szTens, FONT_DIGIT_RED);
    Print(kClockX[1], kHeaderY, szUnits, FONT_DIGIT_RED);
    g.nColonBlink ^= 1;
    // The colon alternates between white and a light grey each frame.
    const uint8_t uColon = g.nColonBlink ? 255 : 225;
    const uint8_t colon[4] = {uColon, uColon, uColon, 255};
    Print(kClockX[2], kHeaderY, ":", FONT_DIGIT_RED, kLeft, colon);
    Print(kClockX[3], kHeaderY, "00", FONT_DIGIT_RED);
    std::snprintf(gFrameTexts.szClock, sizeof gFrameTexts.szClock, "%s%s:00", szTens, szUnits);
    gFrameTexts.uColon = uColon;

    // Clock 7 lights (7 + 1) / 2 = 4 marks; at most all 30 are lit.
    const int nLit = std::min((g.nShownClock + 1) / 2, kDialFrames);
    for (int i = 0; i < nLit; ++i)
        Blit(gAssets.apDial[i], kDialPositions[i].x, kDialPositions[i].y);
    gFrameTexts.nDialMarks = nLit;
}

void DrawStageLine()
{
    char szLine[192];
    const int nRally = Rally();
    const int nStage = StageIndex();
    // The school shows its level and task in place of a rally and stage.
    if (GameData_IsRallySchool())
        std::snprintf(szLine, sizeof szLine, "%s: %s (%s)", DkGetText(kTextSchool),
                      DkGetText(kTextSchoolLevel),
                      DkGetText(kTextSchoolTaskFirst + GameData_GetSchoolTask()));
    else if (nRally >= kSecretRally)
    {
        // The secret stages and the rallies past the tables have no country of their own.
        const char* pszStage = DkGetText(kTextSuperSpecial);
        if (SecretStage())
            pszStage = nStage < kSecretStages ? DkGetText(kSecretStageText[nStage]) : "";
        std::snprintf(szLine, sizeof szLine, "%s: %s (%s)", DkGetText(kTextRally),
                      DkGetText(SecretStage() ? kTextBonusStages : kTextSuperSpecial), pszStage);
    }
    else if (nStage == kSuperSpecialStage)
        std::snprintf(szLine, sizeof szLine, "%s: %s (%s)", DkGetText(kTextRally),
                      DkGetText(kRallyNameText[nRally]), DkGetText(kTextSuperSpecial));
    else
    {
        // Other stages show their number and the name the front end gives, or an empty name for
        // NULL.
        const char* pszName = Frontend_GetStageName(nRally, nStage);
        std::snprintf(szLine, sizeof szLine, "%s: %s (%s %d - %s)", DkGetText(kTextRally),
                      DkGetText(kRallyNameText[nRally]), DkGetText(kTextStage), nStage + 1,
                      pszName != nullptr ? pszName : "");
    }
    std::snprintf(gFrameTexts.szStageLine, sizeof gFrameTexts.szStageLine, "%s", szLine);
    Print(kTextX, kStageLineY, szLine, FONT_YELLOW);
}

// The icon of the highlighted set-up or repair item.
void DrawIcon()
{
    DK_MENU* pMenu = g.pCurrent;
    // A menu with no valid current item shows no icon.
    if (pMenu == nullptr || pMenu->nCurrentItem < 0 || pMenu->nCurrentItem >= pMenu->nItemCount)
        return;
    const DK_MENU_ITEM* pItem = &pMenu->aItems[pMenu->nCurrentItem];
    int nIcon = -1;
    int32_t xY = 0;
    // The setting submenus show the same icon as the set-up line they came from.
    if (pMenu == &gSetupMenu || IsSettingMenu(pMenu))
    {
        const int nSetting = SettingOf(pItem);
        nIcon = nSetting >= 0 ? kSetupIcons[nSetting] : -1;
        xY = kSetupIconY;
    }
    else if (pMenu == &gRepairMenu)
    {
        const int nPart = PartOf(pItem);
        nIcon = nPart >= 0 ? kRepairIcons[nPart] : -1;
        xY = kRepairIconY;
    }
    // An item without an icon, or an icon that did not load, draws nothing.
    if (nIcon >= 0 && gAssets.apIcons[nIcon] != nullptr)
        DkBlitSurfaceAt(gAssets.apIcons[nIcon], ScreenFrac_PixelX(kIconX), ScreenFrac_PixelY(xY),
                        kIconColour, 0);
}

void ClearScreens()
{
    if (d2d == nullptr)
        return;
    // Only surfaces with memory are cleared.
    for (DK_SURFACE* pSurface : {&d2d->BackSurface, &d2d->PrimarySurface})
        if (pSurface->lpSurface != nullptr)
            DkClearSurface(pSurface);
}

// --- Assets

// An image of the screen's folder as a surface; NULL, with the loader's report, when the file
// is missing or cannot be read.
DK_SURFACE* LoadImage(const char* pszName)
{
    if (pszName == nullptr || pszName[0] == '\0')
        return nullptr;
    // The file is read into a heap buffer, converted to a surface and the buffer freed;
    // DkGetLastFileSize gives the size of that read.
    void* pData = DkMallocLoadFile(pszName, DKLF_CD);
    if (pData == nullptr)
        return nullptr;
    DK_SURFACE* pSurface =
        DkImageToSurface(nullptr, pData, DkGetLastFileSize(), ITS_CREATE_SURFACE);
    DkHeapFree(pData);
    return pSurface;
}

// Everything lives on the heaps, which the close empties.
void ForgetAssets()
{
    // Every pointer goes back to NULL so nothing draws from the emptied heaps.
    gAssets = Assets{};
}

// The registry value without its trailing backslash.
std::string RegistryFolder(const char* pszValue)
{
    // A missing value gives an empty string.
    const char* pszRead = DkRegGetString(pszValue);
    std::string folder = pszRead != nullptr ? pszRead : "";
    // "X\\" becomes "X", so callers can append their own backslash.
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

} // namespace

// --- The service

BOOL SetupRepair_IsAvailable(void)
{
    // In the school only the set-up lessons offer service.
    if (GameData_IsRallySchool())
        return SchoolSetupLesson() ? TRUE : FALSE;
    // Neither the podium nor the attract demo offers service.
    if (gboGoToPodium || GameData_IsAttractDemo())
        return FALSE;
    // Games against the record and difficulty 0 offer service before every stage.
    if (GameData_GetGameMode() == GAME_MODE_AGAINST_RECORD || GameData_GetDifficulty() == 0)
        return TRUE;
    const int nRally = Rally();
    if (nRally >= kRallyRows)
        return FALSE;
    // Rally 3 (0x55, bits 0, 2, 4 and 6) offers service before stage index 4 but not 5.
    return (kServicePoints[nRally] >> StageIndex()) & 1 ? TRUE : FALSE;
}

void SetupRepair_Open(void)
{
    uint8_t* pInfo = PlayerRecord();
    if (pInfo == nullptr)
        return;
    // The first stage is stage index 0, or any stage while the low six bits of the stage counters
    // are zero.
    const bool boFirst = StageIndex() == 0 || (GameData_GetByte(GD_STAGE_COUNTERS) & 0x3F) == 0;
    const bool boAgainstRecord = GameData_GetGameMode() == GAME_MODE_AGAINST_RECORD;
    const bool boSchool = GameData_IsRallySchool();
    // Each player's service fades in from state 0.
    GameFade_In(kFadeFrames);
    g.nScreenState = 0;

    // The set-ups the stage starts from: the lesson's, or the country's at a rally's start (and
    // every stage of a network game against the record). A lesson or a rally past the tables
    // keeps the car's.
    const uint8_t* pDefaults = nullptr;
    if (boSchool)
    {
        const int nRow = GameData_GetSchoolTask() - kSchoolFirstSetupTask;
        if (nRow >= 0 && nRow < static_cast<int>(std::size(kSchoolSetups)))
            pDefaults = kSchoolSetups[nRow];
    }
    else if ((boAgainstRecord && !gboStageRestart && boFirst) || (!boAgainstRecord && boFirst) ||
             (boAgainstRecord && gboNetworkGame))
    {
        if (Rally() < kRallyRows)
            pDefaults = kCountryDefaults[Rally()];
    }
    if (pDefaults != nullptr)
        for (int s = 0; s < kSettings; ++s)
            SetChoice(SettingPair(pInfo, s), pDefaults[s]);
    // On a lesson, a game against the record or a first stage every part starts sound with no
    // cost, so nothing is left to repair.
    if (boSchool || boAgainstRecord || boFirst)
        for (int k = 0; k < kParts; ++k)
        {
            uint8_t* pPart = PartRecord(pInfo, k);
            pPart[0] = static_cast<uint8_t>(pPart[0] & ~kCostBits);
            SetPercent(pPart, kCondition, kSound);
        }
    // Each player starts with the full allowance.
    g.nAllowance = g.nAllowanceAtStart = kAllowance;
    for (int s = 0; s < kSettings; ++s)
    {
        uint8_t* pPair = SettingPair(pInfo, s);
        // The current choice is copied into the opening bits, which the pay-back and the changed
        // font compare against; choice 2 puts 0x10 there.
        pPair[1] = static_cast<uint8_t>((pPair[1] & ~kStartChoiceBits) | (Choice(pPair) << 3));
    }
    for (int k = 0; k < kParts; ++k)
    {
        uint8_t* pPart = PartRecord(pInfo, k);
        // The same snapshot for each part's condition, used by the undo and the reset.
        SetPercent(pPart, kStartCondition, Percent(pPart, kCondition));
    }
    // The menus are built again for each player, since their values and links come from that
    // player's record.
    SetupRepair_BuildMenus();
}

void SetupRepair_BuildMenus(void)
{
    uint8_t* pInfo = PlayerRecord();
    if (pInfo == nullptr)
        return;
    DkMenu_Init(&gSetupMenu, "SETUP MENU", -1, nullptr, nullptr, &kTopMenuSounds);
    for (int s = 0; s < kSettings; ++s)
    {
        DkMenu_AddSubmenuItem(&gSetupMenu, nullptr, kSetupItemText[s], &gaSettingMenus[s]);
        // The item's id lets SettingOf find the setting from the item.
        DkMenu_SetItemId(&gSetupMenu, DrawSetupLine, nullptr, SETUPREPAIR_ID_TYRES + s);
    }
    DkMenu_SetCallbacks(&gSetupMenu, nullptr, nullptr, DrawSetupMenu, nullptr, nullptr);
    DkMenu_SetWrap(&gSetupMenu, 1);

    for (int s = 0; s < kSettings; ++s)
    {
        DK_MENU* pMenu = &gaSettingMenus[s];
        DkMenu_Init(pMenu, kSettingMenuTitles[s], -1, nullptr, &gSetupMenu, &kSubmenuSounds);
        // The range item offers the setting's values, starting at its current choice.
        DkMenu_AddRangeItem(pMenu, kSettingWords[s], -1, kChoiceCounts[s],
                            ValueIndex(s, Choice(SettingPair(pInfo, s))), 0, nullptr);
        // SetupRepair_ChooseSetting runs when a value is chosen.
        DkMenu_SetItemId(pMenu, DrawSettingSubmenu, SetupRepair_ChooseSetting,
                         SETUPREPAIR_ID_TYRES + s);
        DkMenu_SetCallbacks(pMenu, SettingMenu_Initialise, nullptr, nullptr, nullptr, nullptr);
    }

    DkMenu_Init(&gRepairMenu, "REPAIR MENU", -1, nullptr, nullptr, &kTopMenuSounds);
    for (int k = 0; k < kParts; ++k)
    {
        // Each part is a one-value range item whose action is the repair toggle.
        DkMenu_AddRangeItem(&gRepairMenu, nullptr, kRepairItemText[k], 1, 0, 0, nullptr);
        DkMenu_SetItemId(&gRepairMenu, DrawRepairLine, SetupRepair_ToggleRepair,
                         SETUPREPAIR_ID_FIRST_PART + k);
    }
    DkMenu_SetCallbacks(&gRepairMenu, nullptr, nullptr, DrawRepairMenu, nullptr, nullptr);
    DkMenu_SetWrap(&gRepairMenu, 1);

    DkMenu_Init(&gContinueMenu, "CONTINUE MENU", -1, nullptr, nullptr, &kTopMenuSounds);
    DkMenu_SetLayout(&gContinueMenu, 0);
    DkMenu_AddSubmenuItem(&gContinueMenu, nullptr, kTextViewStages, &gViewerMenu);
    DkMenu_SetItemId(&gContinueMenu, DrawContinueItem, nullptr, SETUPREPAIR_ID_VIEW_STAGES);
    DkMenu_AddTextItem(&gContinueMenu, nullptr, kTextContinue);
    DkMenu_SetItemId(&gContinueMenu, DrawContinueItem, SetupRepair_Continue,
                     SETUPREPAIR_ID_CONTINUE);
    DkMenu_AddTextItem(&gContinueMenu, nullptr, kTextReset);
    DkMenu_SetItemId(&gContinueMenu, DrawContinueItem, SetupRepair_ResetAll, SETUPREPAIR_ID_RESET);
    DkMenu_SetCallbacks(&gContinueMenu, nullptr, nullptr, DrawContinueMenu, nullptr, nullptr);
    DkMenu_SetWrap(&gContinueMenu, 0);

    DkMenu_Init(&gViewerMenu, "VIEW STAGES", -1, nullptr, &gContinueMenu, &kSubmenuSounds);
    // The viewer's single item starts with one value; Viewer_Initialise sets the count on each
    // entry.
    DkMenu_AddRangeItem(&gViewerMenu, "", -1, 1, 0, 0, nullptr);
    DkMenu_SetItemId(&gViewerMenu, DrawViewer, Viewer_Back, SETUPREPAIR_ID_VIEW_STAGES);
    DkMenu_SetCallbacks(&gViewerMenu, Viewer_Initialise, nullptr, nullptr, nullptr, nullptr);

    // Up and down run set-up, repair, continue and round again; the repair menu is left out
    // when nothing needs repairing.
    if (AnyPartCosts(pInfo))
    {
        // Coming into the set-up menu from the repair menu lands on gear ratio, its last setting;
        // into the repair menu from the set-up menu on its first part.
        DkMenu_SetLinks(&gSetupMenu, &gContinueMenu, SETUPREPAIR_ID_CONTINUE, &gRepairMenu,
                        SETUPREPAIR_ID_FIRST_PART, nullptr, 0, nullptr, 0);
        DkMenu_SetLinks(&gRepairMenu, &gSetupMenu, SETUPREPAIR_ID_GEAR_RATIO, &gContinueMenu,
                        SETUPREPAIR_ID_CONTINUE, nullptr, 0, nullptr, 0);
        // The continue bar leads to the repair menu's last part and to the set-up menu's tyres.
        DkMenu_SetLinks(&gContinueMenu, nullptr, 0, nullptr, 0, &gRepairMenu,
                        SETUPREPAIR_ID_FIRST_PART + kParts - 1, &gSetupMenu, SETUPREPAIR_ID_TYRES);
    }
    else
    {
        // Without repairs the set-up menu links both ways to Continue.
        DkMenu_SetLinks(&gSetupMenu, &gContinueMenu, SETUPREPAIR_ID_CONTINUE, &gContinueMenu,
                        SETUPREPAIR_ID_CONTINUE, nullptr, 0, nullptr, 0);
        DkMenu_SetLinks(&gContinueMenu, nullptr, 0, nullptr, 0, &gSetupMenu,
                        SETUPREPAIR_ID_GEAR_RATIO, &gSetupMenu, SETUPREPAIR_ID_TYRES);
    }

    // Every menu is finished after all its items and links are in place.
    for (DK_MENU* pMenu : {&gSetupMenu, &gRepairMenu, &gContinueMenu, &gViewerMenu})
        DkMenu_Finish(pMenu);
    for (DK_MENU& menu : gaSettingMenus)
        DkMenu_Finish(&menu);
    // The continue bar is current and draws the two other sections grey.
    g.pCurrent = &gContinueMenu;
    // The screen opens on Continue: Return at once goes on to the stage.
    for (int n = 0; n < gContinueMenu.nItemCount; ++n)
        if (gContinueMenu.aItems[n].nId == SETUPREPAIR_ID_CONTINUE)
            DkMenu_SetOption(&gContinueMenu, n);
    DkMenu_Enter(&gContinueMenu, 0);
}

void SetupRepair_Close(void)
{
    // A message in the log marks the screen's close.
    DkLog("\n****************************");
    DkLog("*** CLOSING SETUP/REPAIR ***");
    DkLog("****************************\n");
    // The screens are cleared before the heaps are emptied.
    ClearScreens();
    // This frees every heap, the assets' memory with it, so the pointers are dropped next.
    DkResetAllHeaps();
    ForgetAssets();
    // The two flags are taken apart: SetupRepair_Update and SetupRepair_Handler each return TRUE
    // once. SetupRepair_Initialise does nothing while either is still set.
    g.boClosed = TRUE;
    g.boFinished = TRUE;
    g.boOpened = FALSE;
}

void SetupRepair_ChooseSetting(DK_MENU*, DK_MENU_ITEM* pItem)
{
    const int nSetting = SettingOf(pItem);
    uint8_t* pInfo = PlayerRecord();
    if (nSetting >= 0 && pInfo != nullptr)
    {
        uint8_t* pPair = SettingPair(pInfo, nSetting);
        const int nValue = pItem->nValue;
        const int nCost = Cost(pPair);
        // Choosing the value already set changes nothing and plays the forward sound.
        if (nValue == Choice(pPair))
            SetupRepair_PlayForwardSound(nullptr, nullptr, TRUE);
        else if (nValue == StartChoice(pPair))
        {
            // Back as it came: the change is paid back.
            g.nAllowance += nCost;
            SetChoice(pPair, nValue);
            SetupRepair_PlayUndoSound(nullptr, nullptr, TRUE);
        }
        else
        {
            // A setting is paid for once, however often it changes.
            const bool boChanged = Choice(pPair) != StartChoice(pPair);
            // With cost 3 and allowance 20, a first change takes the allowance to 17; a further
            // change does not charge again. With less than 3 left the choice is refused with only
            // the forward sound.
            if (!boChanged && g.nAllowance < nCost)
                SetupRepair_PlayForwardSound(nullptr, nullptr, TRUE);
            else
            {
                if (!boChanged)
                    g.nAllowance -= nCost;
                SetChoice(pPair, nValue);
                SetupRepair_PlayDoSound(nullptr, nullptr, TRUE);
            }
        }
    }
    // Whatever was chosen, the focus returns to the set-up menu.
    DkMenu_SetPendingMenu(&gSetupMenu);
}

void SetupRepair_ToggleRepair(DK_MENU*, DK_MENU_ITEM* pItem)
{
    const int nPart = PartOf(pItem);
    uint8_t* pInfo = PlayerRecord();
    if (nPart < 0 || pInfo == nullptr)
        return;
    uint8_t* pPart = PartRecord(pInfo, nPart);
    const int nCost = Cost(pPart);
    // A part at 100 percent can only be undone.
    if (Percent(pPart, kCondition) == kSound)
    {
        // Repaired in this service: undone and paid back. A part sound from the start stays.
        if (Percent(pPart, kStartCondition) != kSound)
        {
            // Undoing puts the opening condition back; cost 5 returns 5 minutes.
            SetPercent(pPart, kCondition, Percent(pPart, kStartCondition));
            g.nAllowance += nCost;
            SetupRepair_PlayUndoSound(nullptr, nullptr, TRUE);
        }
    }
    else if (g.nAllowance >= nCost)
    {
        SetPercent(pPart, kCondition, kSound);
        g.nAllowance -= nCost;
        SetupRepair_PlayDoSound(nullptr, nullptr, TRUE);
    }
}

void SetupRepair_ResetAll(DK_MENU*, DK_MENU_ITEM*)
{
    // All spending in this service is undone together.
    g.nAllowance = g.nAllowanceAtStart;
    if (uint8_t* pInfo = PlayerRecord())
    {
        for (int s = 0; s < kSettings; ++s)
        {
            uint8_t* pPair = SettingPair(pInfo, s);
            SetChoice(pPair, StartChoice(pPair));
            // The submenus' range items are reset too, so they show the opening choice.
            if (gaSettingMenus[s].nItemCount > 0)
                gaSettingMenus[s].aItems[0].nValue = ValueIndex(s, Choice(pPair));
        }
        for (int k = 0; k < kParts; ++k)
        {
            uint8_t* pPart = PartRecord(pInfo, k);
            SetPercent(pPart, kCondition, Percent(pPart, kStartCondition));
        }
    }
    SetupRepair_PlayUndoSound(nullptr, nullptr, TRUE);
}

void SetupRepair_Continue(DK_MENU*, DK_MENU_ITEM*)
{
    // The handler finishes the service once the fade-out is done.
    g.nScreenState = 2;
    GameFade_Out(kFadeFrames);
    SetupRepair_PlayForwardSound(nullptr, nullptr, TRUE);
}

void SetupRepair_PlayMoveSound(DK_MENU*, DK_MENU_ITEM*, int32_t nPlay)
{
    // A zero nPlay plays nothing.
    if (nPlay)
        PlayWave(SETUPREPAIR_WAVE_UPDOWN);
}

void SetupRepair_PlayChangeSound(DK_MENU*, DK_MENU_ITEM*, int32_t nPlay)
{
    if (nPlay)
        PlayWave(SETUPREPAIR_WAVE_TOGGLE);
}

void SetupRepair_PlayForwardSound(DK_MENU*, DK_MENU_ITEM*, int32_t nPlay)
{
    if (nPlay)
        PlayWave(SETUPREPAIR_WAVE_FORWARD);
}

void SetupRepair_PlayBackSound(DK_MENU*, DK_MENU_ITEM*, int32_t)
{
    // The back sound plays whatever nPlay is.
    PlayWave(SETUPREPAIR_WAVE_BACK);
}

void SetupRepair_PlayDoSound(DK_MENU*, DK_MENU_ITEM*, int32_t nPlay)
{
    if (nPlay)
        PlayWave(SETUPREPAIR_WAVE_DO);
}

void SetupRepair_PlayUndoSound(DK_MENU*, DK_MENU_ITEM*, int32_t nPlay)
{
    if (nPlay)
        PlayWave(SETUPREPAIR_WAVE_UNDO);
}

BOOL SetupRepair_Handler(void)
{
    // Called every tick; it returns at once once the screen is up or still closing.
    SetupRepair_Initialise();
    // The fade is stepped every tick, in every state.
    g.xFade = GameFade_Step();
    // Once closed, the visit waits for its end to be taken.
    switch (g.boOpened ? g.nScreenState : -1)
    {
        case 0:
            // Keys are taken only after the fade-in is done.
            if (GameFade_IsDone())
            {
                g.nScreenState = 1;
                // A test's input script may time its keys from the moment the menus take them.
                DkInputScriptMark("setup");
            }
            break;
        case 1:
        {
            // The player's own controller, or the keyboard's keys alone.
            const uint8_t* pInfo = GameData_GetPlayerInfo(g.nPlayer);
            // The player's controller number is stored little-endian in the record.
            const uint16_t uController = LeRead16(pInfo + PI_CONTROLLER);
            uint32_t uBits = 0;
            // Only a non-keyboard controller's pressed bits are passed; a keyboard or an unknown
            // number passes none.
            if (uController < DK_MAX_CONTROLLERS)
            {
                const DK_CONTROLLER* pController = DkGetController(uController);
                if (pController != nullptr && pController->nType != DKCT_KEYBOARD)
                    uBits = pController->uPressed;
            }
            PassKeys(ReadMenuKeys(uBits));
            break;
        }
        case 2:
            if (GameFade_IsDone())
            {
                // With two players, player 0's fade-out opens player 1's service, and player 1's
                // closes the screen.
                ++g.nPlayer;
                if (g.nPlayer < g.nPlayers)
                    SetupRepair_Open();
                else
                    SetupRepair_Close();
            }
            break;
        default:
            break;
    }
    // TRUE is returned on the one tick after the close.
    if (!g.boFinished)
        return FALSE;
    g.boFinished = FALSE;
    return TRUE;
}

// --- The screen

void SetupRepair_Initialise(void)
{
    // The screen is brought up once per visit.
    if (g.boOpened || g.boClosed || g.boFinished)
        return;
    DkDebugOutput("\nENTERING SETUP REPAIR\n");
    DkLog("\nENTERING SETUP REPAIR\n");
    gboGameDisplayReady = FALSE;
    // The texts come from the game's own folder; the screen's folder has none of its own.
    SetCDPathFromRegistry();
    LoadLanguageText();
    SetupRepair_SetDataPath();
    DkLog(DkFormatString("Using '%s' as a path\n", DkGetCDPath()));
    // The activate dispatch is off while the display is brought up.
    DkSetActivateDispatch(FALSE);
    DkInitialiseDisplay(gaPalette, kScreenIndex, kPaletteFile, DKID_8BIT, DKLF_HARDDRIVE);
    DkSetActivateDispatch(TRUE);
    DkInitialiseFonts(kFontTable);
    ClearScreens();
    DkInitQSound();
    SetupRepair_LoadSounds();
    // The frame's size follows the screen's size, so it must come after the display is brought up.
    g.nFrameWidth = ScreenFrac_Width() * kFrameWidthPercent / 100;
    g.nFrameHeight = ScreenFrac_Height() * kFrameHeightPercent / 100;
    g.boOpened = TRUE;
    SetupRepair_LoadImages();
    g.nPlayer = 0;
    // The school has one player; two-player and alternating games have two.
    g.nPlayers = !GameData_IsRallySchool() && (IsTwoPlayerGame() || IsAlternatingGame()) ? 2 : 1;
    g.nShownClock = 0;
    g.nAnimationStep = 0;
    g.uAnimationTime = DkGetMilliseconds();
    // The first player's service opens before the music starts.
    SetupRepair_Open();
    SetupRepair_StartMusic();
}

void SetupRepair_SetDataPath(void)
{
    const std::string cd = RegistryFolder("CDPath");
    // Without a CDPath in the registry, a fixed folder is used.
    DkSetCDPath(cd.empty() ? "Q:\\Game\\setrep" : (cd + "\\game\\setrep").c_str());
}

void SetupRepair_LoadSounds(void)
{
    DkOpenQChannel(kEffectsChannel);
    // The effects channel is opened at full volume before any sample loads.
    SoundMix_SetCarChannelVolume(kEffectsChannel, kEffectsVolume);
    const char* pszRoot = DkGetCDPath();
    for (const char* pszName : kSampleNames)
    {
        const std::string path =
            std::string(pszRoot != nullptr ? pszRoot : "") + "sound\\new\\" + pszName;
        // Each sample is loaded from the sound folder under the data path, in kSampleNames order.
        DkLoadQSample(path.c_str(), kSampleRate, kSampleBits, 0);
    }
}

void SetupRepair_StartMusic(void)
{
    // The music takes the next channel number after those open and the next sample number after
    // those loaded, so it does not collide with the menu sounds.
    g.nMusicChannel = DkGetNumQChannels();
    g.nMusicWave = DkGetNumQSamples();
    DkOpenQChannel(g.nMusicChannel);
    // The music starts silent; SetupRepair_Update fades it up.
    SoundMix_SetMusicChannelVolume(g.nMusicChannel, 0);
    g.nMusicVolume = 0;
    // The music is read from the WAVPath folder, not from the data path.
    const std::string path = RegistryFolder("WAVPath") + "\\game\\setrep\\Sound\\SETUP.WAV";
    DkSetUpQStream(path.c_str());
    DkPlayQSample(g.nMusicWave, g.nMusicChannel, -1);
}

void SetupRepair_LoadImages(void)
{
    // The fonts load from the data path set before.
    for (int f = 0; f < FONTS; ++f)
        gAssets.apFonts[f] = DkLoadFont(kFontFiles[f], DKLF_CD);
    gAssets.pBackdrop = LoadImage("BackDrop.bmp");
    char szName[DK_MAX_FILE_NAME + 1];
    for (int i = 0; i < kDialFrames; ++i)
    {
        std::snprintf(szName, sizeof szName, "dial\\%03d.bmp", i);
        gAssets.apDial[i] = LoadImage(szName);
    }
    for (int i = 0; i < kIcons; ++i)
    {
        std::snprintf(szName, sizeof szName, "icons\\%s.bmp", kIconNames[i]);
        gAssets.apIcons[i] = LoadImage(szName);
    }
    gAssets.pLeftArrow = LoadImage("l_arrow.bmp");
    gAssets.pRightArrow = LoadImage("r_arrow.bmp");
    gAssets.pHighlightBar = LoadImage("DamBar.bmp");
    for (int i = 0; i < kUnusedBars; ++i)
    {
        std::snprintf(szName, sizeof szName, "bar%02d.bmp", i + 1);
        gAssets.apBars[i] = LoadImage(szName);
    }
    gAssets.pLcd = LoadImage("lcd1.bmp");
    for (int i = 0; i < kStageImages; ++i)
        if (SetupRepair_LoadStageImage(i, szName, sizeof szName))
            gAssets.apStageImages[i] = LoadImage(szName);
    for (int i = 0; i < kPlaqueFrames; ++i)
        if (SetupRepair_LoadPlaque(szName, sizeof szName, i))
            gAssets.apPlaque[i] = LoadImage(szName);
}

BOOL SetupRepair_LoadStageImage(int nIndex, char* pszName, int nSize)
{
    if (pszName == nullptr || nSize <= 0)
        return FALSE;
    pszName[0] = '\0';
    const int nRally = Rally();
    // The school has one picture for every stage.
    if (GameData_IsRallySchool())
        std::snprintf(pszName, nSize, "school\\expert.bmp");
    else if (SecretStage())
        std::snprintf(pszName, nSize, "secret\\%s",
                      nIndex >= 0 && nIndex < kSecretStages ? kSecretPictures[nIndex]
                                                            : "trout.bmp");
    else if (nRally < kCountryCodeRows)
        std::snprintf(pszName, nSize, "%s\\%s%d.bmp", kCountryCodes[nRally], kCountryCodes[nRally],
                      nIndex + 1);
    // TRUE only when a name was built.
    return pszName[0] != '\0' ? TRUE : FALSE;
}

BOOL SetupRepair_LoadPlaque(char* pszName, int nSize, int nIndex)
{
    if (pszName == nullptr || nSize <= 0)
        return FALSE;
    pszName[0] = '\0';
    // Frames are numbered from 1; index 0 of rally 0 gives "nz\\plaque\\nz01.bmp".
    const int nFrame = nIndex + 1;
    const int nRally = Rally();
    if (GameData_IsRallySchool())
        std::snprintf(pszName, nSize, "%s\\plaque\\%s%.2d.bmp", kSchoolCode, kSchoolCode, nFrame);
    else if (SecretStage())
    {
        const int nSecret = StageIndex();
        if (nSecret < kSecretStages)
            std::snprintf(pszName, nSize, kSecretPlaques[nSecret], nFrame);
        else
            DkTryBoolFailed("invalid secret stage", __LINE__, __FILE__);
    }
    else if (nRally < kCountryCodeRows)
        std::snprintf(pszName, nSize, "%s\\plaque\\%s%.2d.bmp", kCountryCodes[nRally],
                      kCountryCodes[nRally], nFrame);
    return pszName[0] != '\0' ? TRUE : FALSE;
}

BOOL SetupRepair_Update(void)
{
    // The first call after the close returns TRUE once and resets the music's level.
    if (g.boClosed)
    {
        g.boClosed = FALSE;
        g.nMusicVolume = 0;
        return TRUE;
    }
    // Nothing is drawn before the screen is open or without a back surface.
    if (!g.boOpened || d2d == nullptr || d2d->BackSurface.lpSurface == nullptr)
        return FALSE;
    // The music climbs by 100 a frame until it reaches 20000.
    if (g.nMusicVolume < kMusicVolume)
    {
        g.nMusicVolume += kMusicStep;
        SoundMix_SetMusicChannelVolume(g.nMusicChannel, g.nMusicVolume);
    }
    // The drawing order matters: the backdrop is dimmed before the texts go on top, and the menu
    // draws last.
    DkClearSurface(Back());
    DrawBackdrop();
    DrawHeader();
    DrawStageLine();
    DrawIcon();
    DkMenu_Draw(g.pCurrent);
    const uint32_t uNow = DkGetMilliseconds();
    // Unsigned subtraction keeps the difference right across the millisecond counter's wrap.
    if (uNow - g.uAnimationTime > kBounceStepMs)
    {
        g.nAnimationStep = (g.nAnimationStep + 1) % kBounceSteps;
        g.uAnimationTime = uNow;
    }
    return FALSE;
}

// --- Test hooks

SetupRepairState SetupRepair_GetStateForTests(void)
{
    SetupRepairState state{};
    state.nAllowance = g.nAllowance;
    state.nAllowanceAtStart = g.nAllowanceAtStart;
    state.nPlayer = g.nPlayer;
    state.nPlayers = g.nPlayers;
    state.nScreenState = g.nScreenState;
    state.xFade = g.xFade;
    state.boOpened = g.boOpened;
    state.boClosed = g.boClosed;
    state.boFinished = g.boFinished;
    state.nShownClock = g.nShownClock;
    state.nMusicVolume = g.nMusicVolume;
    state.nAnimationStep = g.nAnimationStep;
    state.nPlaqueFrame = g.nPlaqueFrame;
    state.nLastWave = g.nLastWave;
    return state;
}

SetupRepairFrameTexts SetupRepair_GetFrameTextsForTests(void)
{
    return gFrameTexts;
}

DK_MENU* SetupRepair_GetMenuForTests(int nMenu)
{
    if (nMenu == SETUPREPAIR_MENU_SETUP)
        return &gSetupMenu;
    if (nMenu >= SETUPREPAIR_MENU_TYRES && nMenu < SETUPREPAIR_MENU_TYRES + kSettings)
        return &gaSettingMenus[nMenu - SETUPREPAIR_MENU_TYRES];
    if (nMenu == SETUPREPAIR_MENU_REPAIR)
        return &gRepairMenu;
    if (nMenu == SETUPREPAIR_MENU_CONTINUE)
        return &gContinueMenu;
    if (nMenu == SETUPREPAIR_MENU_VIEWER)
        return &gViewerMenu;
    return nullptr;
}

DK_MENU* SetupRepair_GetCurrentMenuForTests(void)
{
    return g.pCurrent;
}

void SetupRepair_HandleKeysForTests(uint32_t uKeys)
{
    PassKeys(uKeys);
}

int SetupRepair_GetViewerCountForTests(void)
{
    return ViewerCount();
}

void SetupRepair_SetAllowanceForTests(int32_t nAllowance)
{
    g.nAllowance = nAllowance;
}

void SetupRepair_ResetForTests(void)
{
    // The state, the assets' pointers and the frame texts go back to their starting values.
    g = Service{};
    ForgetAssets();
    gFrameTexts = SetupRepairFrameTexts{};
}
