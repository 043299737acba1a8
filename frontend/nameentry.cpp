/*
 * Runs the championship, rally and time-trial name-entry screens. Entering a menu copies the
 * chosen player's stored name into an edit buffer and starts two slide-in wipes, one for the name
 * panel and one for the info panel. Each tick, once both wipes have stopped and the menu is not
 * leaving, the handler reads keys into the buffer. Return or the controller's accept tries the
 * buffer as a cheat name, then as an entry code, and otherwise stores it as the player's name and
 * goes to the forward menu chosen at entry; Escape goes to the back menu. With two local players
 * the same menu is entered twice, gnNameEntryPlayer picking the player.
 */
#include "frontend/nameentry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/input/dk_input.h"
#include "frontend/carselect.h"
#include "frontend/fedraw.h"
#include "frontend/frontend.h"
#include "frontend/menusound.h"
#include "frontend/menutree.h"
#include "frontend/screenwipe.h"
#include "frontend/setupmenus.h"
#include "frontend/startup.h"
#include "game/data/config.h"
#include "game/data/frontshared.h"
#include "game/data/gameinfo.h"
#include "game/data/handover.h"

// The player the next entry into a name-entry menu edits: set to 1 once the first of two local
// players is named, and back to 0 after the last player or on going back.
int gnNameEntryPlayer = 0;

namespace
{

// 1.0 in 16.16 fixed point, the unit of the screen fractions and of the wipes' values.
constexpr int32_t kOne = 0x10000;
// Bits of Frontend_GetPlayerOneControllerPressed's flags; the next line is the back bit.
constexpr uint32_t kControllerAccept = 0x10;
constexpr uint32_t kControllerBack = 0x20;
// The low three bits of uPlayers hold the players value that Players and the text table use.
constexpr uint8_t kPlayersBits = 0x07;
constexpr int kWipeTicks = 15;
// One byte of the name is kept for the terminator, so Append stops at this length.
constexpr int kLongestName = PLAYER_NAME_SIZE - 1;

// The name panel's place by menu, and the car view: the car stands over its badge, beside the
// set-up screen's info panel.
constexpr int32_t kChampionshipPanelX = Frontend_Fraction(0.518);
constexpr int32_t kPanelX = Frontend_Fraction(0.5);
constexpr DK_RECT kChampionshipCarView = {123, 64, CAR_LOGO_WIDTH, CAR_LOGO_HEIGHT};
constexpr DK_RECT kCarView = {100, 300, CAR_LOGO_WIDTH, CAR_LOGO_HEIGHT};

constexpr int kTextPlayer = 95;
constexpr int kTextTypeName = 96;
// Indexed by game mode in DrawSummary, so the order follows the GAME_MODE values.
constexpr int kModeTitles[3] = {0, 1, 120};
constexpr int kDifficultyTexts[3] = {103, 104, 105};
// Indexed by the players value; a value at or past SETUP_PLAYER_VALUES prints nothing.
constexpr int kPlayersTexts[SETUP_PLAYER_VALUES] = {27, 139, 138, 177, 208, 209};
// The gearbox text is this id plus bit 4 of the car type, so it is one of two texts.
constexpr int kTextGearboxFirst = 29;

// --- Cheats and codes

// The cheat names, stored scrambled so that they do not read out of the program.
constexpr const char* kCheatNames[NAME_ENTRY_CHEATS] = {
    "*''K9$*/8",   "$'/K\?\"&.98",   "8 2K#\",#",   "'$<K,.*9",     "&>/K-'*;8",   "8;'\"\?K\?\"&.",
    ",9*=.'K9*8#", "%\",#\?K$<'",    "8%$<K;'$>,#", "($K/9\"=.9",   "#*\"9;\"%",   "/>8\?K('$>/",
    "\?*9&*(",     "!>&;K_Y",        "-'*\?K$>\?",  "#*%/)9* .",    "9$''K(*,.",   "8;*9.K<#..'",
    ";*(.K%$\?.8", "8.9=\"(.KZ",     "8#* ./$<%",   "<*\?.98;'*8#", "'$%,K8\?*,.", "8>;.9KZ][[",
    "\?\"&.K(*9/", "-\"%\"8#E'\"%.",
};

// One bit of the game-info record, given as a byte offset and a bit number, flipped with XOR by
// Toggle.
struct CheatBit
{
    // Toggle skips offsets that are not above 0, so byte 0 of the record can never be switched.
    int16_t nByte; // 0: none
    uint8_t uBit;
};
// What each cheat switches, by its place in the list; the first bit is the one reported. The
// first cheat opens the game instead.
constexpr CheatBit kCheatBits[NAME_ENTRY_CHEATS][2] = {
    {{0, 0}, {0, 0}},   {{48, 3}, {0, 0}}, {{44, 6}, {0, 0}}, {{44, 7}, {0, 0}}, {{45, 0}, {0, 0}},
    {{45, 1}, {0, 0}},  {{45, 2}, {0, 0}}, {{45, 3}, {0, 0}}, {{45, 4}, {0, 0}}, {{45, 5}, {0, 0}},
    {{45, 6}, {0, 0}},  {{45, 7}, {0, 0}}, {{46, 0}, {0, 0}}, {{46, 1}, {0, 0}}, {{46, 3}, {0, 0}},
    {{46, 5}, {0, 0}},  {{46, 7}, {0, 0}}, {{47, 1}, {0, 0}}, {{47, 2}, {0, 0}}, {{47, 3}, {44, 4}},
    {{48, 1}, {44, 5}}, {{47, 4}, {0, 0}}, {{47, 5}, {0, 0}}, {{47, 6}, {0, 0}}, {{47, 7}, {0, 0}},
    {{48, 2}, {0, 0}},
};
// Byte offset in the record whose low five bits OpenEverything rewrites.
constexpr int kSchoolProgressByte = 3221;
// An entry code is "ZUQ" and five digits: four of value and a check digit, eight characters in
// all.
constexpr char kCodePrefix[] = "ZUQ";
constexpr int kCodeLength = 8;

// --- State

// The buffer the tick types into and the frame prints; a frame may show a name half typed.
char gszEditBuffer[PLAYER_NAME_SIZE];
// The player being edited, copied from gnNameEntryPlayer at entry and read by the draw as well as
// by the tick.
std::atomic<int> gnCurrentPlayer{0};
// Set at entry so that the first typing key clears the shown name rather than adding to it.
bool gboFirstKeyReplaces = false;
// Set by Leave so that the handler reads no keys while the panels slide out.
std::atomic<bool> gboLeaving{false};
// A key held when the menu came up (the Return that chose it) must be let go before keys count.
bool gboKeyLatch = false;
// An entry code's sound plays through the menu's leaving and coming back, which would cut it
// with the panels' sound on the same channel.
bool gboCodeSoundPlaying = false;
// Where Escape and a stored name lead; ChooseMenus sets both at each entry.
DK_MENU* gpBackMenu = nullptr;
DK_MENU* gpForwardMenu = nullptr;
uint8_t guNameWipe = 0;
uint8_t guInfoWipe = 0;
// The name panel's x in 16.16; it starts one screen to the right of its resting place gxPanelX,
// and each handler tick sets it to the wipe's value plus gxPanelX.
std::atomic<int32_t> gxNamePanelX{0};
int32_t gxPanelX = kPanelX;

// The game-info record as raw bytes, for the cheats' byte offsets.
uint8_t* RecordBytes()
{
    return reinterpret_cast<uint8_t*>(pGameInfo);
}

int Players()
{
    return pGameInfo->uPlayers & kPlayersBits;
}

bool IsNetworkPlayers(int nPlayers)
{
    return nPlayers == PLAYERS_NETWORK_HOST || nPlayers == PLAYERS_NETWORK_JOIN;
}

bool IsTwoPlayers(int nPlayers)
{
    // Players values 1 to 3 are the two-local-player set-ups.
    return nPlayers >= 1 && nPlayers <= 3;
}

// The one local player, or the second of two, is the last to be named.
bool IsLastPlayer()
{
    const int nPlayers = Players();
    return gnCurrentPlayer == 1 || nPlayers == PLAYERS_ONE || IsNetworkPlayers(nPlayers);
}

// Every menu other than the championship and time-trial name entries counts as rally.
int ModeOf(const DK_MENU* pMenu)
{
    if (pMenu == &gChampionshipNameEntryMenu)
        return GAME_MODE_CHAMPIONSHIP;
    if (pMenu == &gTimeTrialNameEntryMenu)
        return GAME_MODE_TIME_TRIAL;
    return GAME_MODE_RALLY;
}

DK_MENU* SetupMenuOf(const DK_MENU* pMenu)
{
    switch (ModeOf(pMenu))
    {
        case GAME_MODE_CHAMPIONSHIP:
            return &gChampionshipSetupMenu;
        case GAME_MODE_TIME_TRIAL:
            return &gTimeTrialSetupMenu;
        default:
            return &gRallySetupMenu;
    }
}

// Chooses the back and forward menus. Championship always goes back to its set-up and on to the
// start marker. Network play goes on to the link device. With two local players, player 0 goes
// forward to this same menu to name player 1, and player 1 goes back to it. Otherwise time trial
// goes on to stage selection and rally to the start marker.
void ChooseMenus(DK_MENU* pMenu)
{
    DK_MENU* pSetup = SetupMenuOf(pMenu);
    const int nPlayers = Players();
    const bool boTwoPlayers = IsTwoPlayers(nPlayers);
    const bool boChampionship = pMenu == &gChampionshipNameEntryMenu;
    gpBackMenu = !boChampionship && boTwoPlayers && gnCurrentPlayer == 1 ? pMenu : pSetup;
    if (boChampionship)
        gpForwardMenu = &gStartMarkerMenu;
    else if (IsNetworkPlayers(nPlayers))
        gpForwardMenu = &gLinkDeviceMenu;
    else if (boTwoPlayers && gnCurrentPlayer == 0)
        gpForwardMenu = pMenu;
    else
        gpForwardMenu =
            pMenu == &gTimeTrialNameEntryMenu ? &gSelectYourStageMenu : &gStartMarkerMenu;
}

// Shared entry for the three menus. It resets the typing state, places both panels off screen,
// starts their wipes and loads the player's name. Returning pMenu keeps the menu framework on this
// menu.
DK_MENU* Enter(DK_MENU* pMenu, int32_t xPanelX, const DK_RECT& carView)
{
    gboFirstKeyReplaces = true;
    gboLeaving = false;
    gxPanelX = xPanelX;
    gxNamePanelX = xPanelX + kOne;
    const SetupLayout* pLayout = SetupMenus_GetLayoutOf(ModeOf(pMenu));
    // The info panel starts one screen to the left of its anchor; the handler subtracts the wipe's
    // value from the anchor.
    gFrontendInfoPanel = FrontendPoint{pLayout->Anchor.xX - kOne, pLayout->Anchor.xY};
    CarSelect_SetCarView(&carView, &pLayout->Car);
    gnCurrentPlayer = gnNameEntryPlayer;
    std::memcpy(gszEditBuffer, pGameInfo->aPlayers[gnCurrentPlayer].szName, PLAYER_NAME_SIZE);
    // The stored name may fill the whole field, so the terminator is forced and the buffer is
    // always a string.
    gszEditBuffer[PLAYER_NAME_SIZE - 1] = '\0';
    const bool boLogged = pMenu != &gTimeTrialNameEntryMenu;
    for (uint8_t* puWipe : {&guNameWipe, &guInfoWipe})
    {
        // Leave starts the same wipes with the last two values swapped, so the panels slide back
        // out the way they came in.
        DkStartWipe(puWipe, DKWIPE_DECELERATE, kWipeTicks, 0, kOne, 0, FALSE);
        if (boLogged)
            DkLog(pMenu == &gChampionshipNameEntryMenu
                      ? "Init ChampionshipNameEntryMenu_Initialise 1"
                      : "Init RallyNameEntryMenu_Initialise 1");
    }
    // After an entry code the menu is left and entered again while the secret sound plays, so the
    // box sound is skipped once and the flag cleared.
    if (!gboCodeSoundPlaying)
        MenuSound_PlayBoxMove();
    gboCodeSoundPlaying = false;
    ChooseMenus(pMenu);
    return pMenu;
}

// The initials are the first three bytes of the name; a name "AB" copies 'A', 'B' and the
// terminator, giving "AB".
void StoreName()
{
    PlayerInfo& player = pGameInfo->aPlayers[gnCurrentPlayer];
    std::memcpy(player.szName, gszEditBuffer, PLAYER_NAME_SIZE);
    std::memcpy(player.szInitials, gszEditBuffer, 3);
    player.szInitials[3] = '\0';
}

void Append(char c)
{
    const size_t nLength = std::strlen(gszEditBuffer);
    // A full buffer ignores the key, and an empty one accepts it; the zeroing after it keeps every
    // byte past the name at 0.
    if (nLength >= kLongestName)
        return;
    gszEditBuffer[nLength] = c;
    std::memset(gszEditBuffer + nLength + 1, 0, PLAYER_NAME_SIZE - nLength - 1);
}

void RemoveLast()
{
    const size_t nLength = std::strlen(gszEditBuffer);
    // Nothing happens on an empty buffer.
    if (nLength > 0)
        gszEditBuffer[nLength - 1] = '\0';
}

// The character a key types, or 0.
char Typed(int nKey)
{
    if (nKey == DK_VK_SPACE)
        return ' ';
    if ((nKey >= 'A' && nKey <= 'Z') || (nKey >= '0' && nKey <= '9'))
        return static_cast<char>(nKey);
    // A scan result whose low byte is 0 would match key 0, which this guard keeps from typing a
    // dot.
    if (nKey != 0 && nKey == (DkVkKeyScan('.') & 0xFF))
        return '.';
    return 0;
}

void Toggle(const CheatBit& bit)
{
    if (bit.nByte > 0)
        RecordBytes()[bit.nByte] ^= static_cast<uint8_t>(1u << bit.uBit);
}

// Opens the whole game: the super special stages, every country and the school's last lesson.
void OpenEverything()
{
    uint8_t* p = RecordBytes();
    // Each line rewrites one bit field and keeps the rest of its byte: bits 1 to 3 of byte 43, the
    // high nibble of byte 42 and the low five bits of the school byte.
    p[43] = static_cast<uint8_t>((p[43] & ~0x0E) | (5 << 1));
    p[42] = static_cast<uint8_t>((p[42] & 0x0F) | (8 << 4));
    p[kSchoolProgressByte] = static_cast<uint8_t>((p[kSchoolProgressByte] & ~0x1F) | 2 | (4 << 2));
}

// What the game will be: mode, difficulty, players and country, then the player's car.
void DrawSummary(DK_MENU* pMenu, int nPlayer)
{
    const int nMode = ModeOf(pMenu);
    const bool boTwoPlayers = IsTwoPlayers(Players());
    const int32_t xX = gFrontendInfoPanel.xX;
    const int32_t xY = NameEntry_GetSummaryY(nMode, boTwoPlayers ? TRUE : FALSE);
    // The summary's frame closes short of the name panel, which stands to its right.
    constexpr int kGapToNamePanel = 4;
    // Starts at the screen width for the case where the call gives no pixel, then takes the name
    // panel's pixel x.
    int nNamePanelX = d2d->nWidth;
    Frontend_OnMenuPixels(pMenu, gxNamePanelX.load(), Frontend_Fraction(0.2), &nNamePanelX,
                          nullptr);
    Frontend_DrawInfoPanelBefore(xX, xY, SetupMenus_GetLayoutOf(nMode)->nPanelStyle, nullptr,
                                 nullptr, nullptr, nullptr, nNamePanelX - kGapToNamePanel);

    char szFirst[160];
    const int nDifficulty = GameInfo_GetDifficulty(pGameInfo);
    // A difficulty past the table prints an empty line.
    const char* pszDifficulty = nDifficulty < 3 ? DkGetText(kDifficultyTexts[nDifficulty]) : "";
    if (nMode == GAME_MODE_CHAMPIONSHIP)
        std::snprintf(szFirst, sizeof szFirst, "%s^%s", DkGetText(kModeTitles[nMode]),
                      pszDifficulty);
    else
    {
        const int nPlayers = Players();
        // The country comes from the low nibble of uSelection; a negative text id prints nothing.
        const int nCountryText = SetupMenus_GetCountryNameText(pGameInfo->uSelection & 0x0F);
        // Each '^' starts a new line, so this text is five lines: mode, difficulty, a blank,
        // players and country, as NameEntry_GetSummaryY counts them.
        std::snprintf(szFirst, sizeof szFirst, "%s^%s^^%s^%s", DkGetText(kModeTitles[nMode]),
                      pszDifficulty,
                      nPlayers < SETUP_PLAYER_VALUES ? DkGetText(kPlayersTexts[nPlayers]) : "",
                      nCountryText >= 0 ? DkGetText(nCountryText) : "");
    }
    const int32_t xTextX = xX + Frontend_Fraction(0.71);
    // Frontend_PrintAt returns the row below its text, and the car's block starts 0.02 of the
    // screen lower.
    const int nBelow = Frontend_PrintAt(xTextX, xY + Frontend_Fraction(0.03), szFirst, FONT_BL_INFO,
                                        gaFrontendStandardColours[2], 19);

    char szSecond[96] = "";
    int nUsed = 0;
    if (boTwoPlayers)
        nUsed =
            std::snprintf(szSecond, sizeof szSecond, "%s %d^", DkGetText(kTextPlayer), nPlayer + 1);
    const uint8_t uCar = pGameInfo->aPlayers[nPlayer].uCarType;
    // The car's name comes from the low nibble of its type and the gearbox text from bit 4.
    std::snprintf(szSecond + nUsed, sizeof szSecond - static_cast<size_t>(nUsed), "%s^%s",
                  CarTable_GetFullName(uCar & 0x0F),
                  DkGetText(kTextGearboxFirst + ((uCar >> 4) & 1)));
    Frontend_PrintAtRow(xTextX, nBelow + Frontend_Pixels(Frontend_Fraction(0.02), d2d->nHeight),
                        szSecond, FONT_GR_INFO, gaFrontendStandardColours[0], 19);
}

} // namespace

// The championship summary sits at a fixed 0.29 below the info panel's point. The others are
// raised by the larger of the fixed fraction and the pixel height converted to 16.16. For example,
// 120 pixels on a 480-high screen give (120<<16 + 479)/480 = 16384, that is 0.25, which beats 0.2.
int32_t NameEntry_GetSummaryY(int nMode, BOOL boTwoPlayers)
{
    const int32_t xY = gFrontendInfoPanel.xY;
    if (nMode == GAME_MODE_CHAMPIONSHIP)
        return xY + Frontend_Fraction(0.29);
    // The car's badge stands at the info panel's point and the summary above it. Raised by 0.2
    // (0.223 with two players' lines) of the screen, the frame, a picture of fixed size, and the
    // lines in it came down over the badge: the summary is raised at least by the taller of the
    // frame and its lines (five, then the car's two and a player's), and a little more.
    int32_t xRaise = boTwoPlayers ? Frontend_Fraction(0.223) : Frontend_Fraction(0.2);
    // Without a screen height or the frame sprite only the fixed fraction applies.
    if (d2d != nullptr && d2d->nHeight > 0 && gFrontendSprites.pInfoRight != nullptr)
    {
        constexpr int kFrameAbove = 2, kGap = 4;
        const auto step = [](int nFont)
        {
            const DK_FONT* pFont = gapFrontendFonts[nFont];
            // A font not loaded adds no height.
            return pFont != nullptr ? pFont->nHeight + pFont->nVSpacing : 0;
        };
        const int nLines = 5 * step(FONT_BL_INFO) + (boTwoPlayers ? 3 : 2) * step(FONT_GR_INFO) +
                           Frontend_Pixels(Frontend_Fraction(0.03), d2d->nHeight) +
                           Frontend_Pixels(Frontend_Fraction(0.02), d2d->nHeight);
        // 64 bits so the 16-bit shift of the pixel count cannot overflow.
        const int64_t nPixels =
            std::max(gFrontendSprites.pInfoRight->rect.h - kFrameAbove, nLines) + kGap;
        // Adding height minus one rounds the fraction up, so the raise never falls short by a part
        // of a pixel.
        const int32_t xFrame =
            static_cast<int32_t>(((nPixels << 16) + d2d->nHeight - 1) / d2d->nHeight);
        xRaise = std::max(xRaise, xFrame);
    }
    return xY - xRaise;
}

// --- The menus' callbacks

DK_MENU* ChampionshipNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    // The championship name panel stands a little right of the others and its car view differs;
    // the other two modes share one place.
    return Enter(pMenu, kChampionshipPanelX, kChampionshipCarView);
}

DK_MENU* RallyNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return Enter(pMenu, kPanelX, kCarView);
}

DK_MENU* TimeTrialNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return Enter(pMenu, kPanelX, kCarView);
}

// Steps the two wipes together and reads keys only once both have stopped and Leave has not been
// called.
void NameEntryMenus_Handler(DK_MENU* pMenu)
{
    const bool boNameMoving = DkIsWipeRunning(&guNameWipe) != 0;
    if (boNameMoving)
        gxNamePanelX = DkStepWipe(guNameWipe) + gxPanelX;
    const bool boInfoMoving = DkIsWipeRunning(&guInfoWipe) != 0;
    if (boInfoMoving)
    {
        const SetupLayout* pLayout = SetupMenus_GetLayoutOf(ModeOf(pMenu));
        gFrontendInfoPanel =
            FrontendPoint{pLayout->Anchor.xX - DkStepWipe(guInfoWipe), pLayout->Anchor.xY};
    }
    if (boInfoMoving || boNameMoving || gboLeaving.load())
        return;
    NameEntry_ReadName(pMenu);
}

// Starts the slide-out; gboLeaving keeps the handler from reading keys until NameEntryMenus_Exit.
void NameEntryMenus_Leave(DK_MENU* /*pMenu*/, uint8_t /*uGoingBack*/)
{
    DkStartWipe(&guNameWipe, DKWIPE_ACCELERATE, kWipeTicks, 0, 0, kOne, FALSE);
    DkStartWipe(&guInfoWipe, DKWIPE_ACCELERATE, kWipeTicks, 0, 0, kOne, FALSE);
    if (!gboCodeSoundPlaying)
        MenuSound_PlayBoxMove();
    gboLeaving = true;
}

// Stops both wipes so none is still running when the menu is entered again.
void NameEntryMenus_Exit(DK_MENU* /*pMenu*/)
{
    DkStopWipe(&guNameWipe);
    DkStopWipe(&guInfoWipe);
}

// Handles one key per tick in a fixed order: clear on the first key, type, delete, back, then
// accept, which tries cheats, then codes, then stores the name.
void NameEntry_ReadName(DK_MENU* pMenu)
{
    const int nKey = gnKeyPressed;
    // The keyboard itself, not the key repeat, which reads nothing between two repeats of a key
    // still held.
    if (!gboKeyLatch && DkGetPressedKey(nullptr) > 0)
        return;
    // The latch holds from the first tick with no key down until Escape or accept, so each new
    // entry waits for all keys to be released.
    gboKeyLatch = true;
    const uint32_t uFlags = Frontend_GetPlayerOneControllerPressed();
    // Return and Escape do not clear the shown name, so accepting it unchanged keeps it.
    if (nKey != 0 && nKey != DK_VK_RETURN && nKey != DK_VK_ESCAPE && gboFirstKeyReplaces)
    {
        std::memset(gszEditBuffer, 0, sizeof gszEditBuffer);
        gboFirstKeyReplaces = false;
    }
    if (const char c = Typed(nKey))
        Append(c);
    if (nKey == DK_VK_DELETE || nKey == DK_VK_BACK)
        RemoveLast();
    if (nKey == DK_VK_ESCAPE || (uFlags & kControllerBack))
    {
        gboKeyLatch = false;
        DkMenu_SetPendingMenu(gpBackMenu);
        // Back always restarts with player one, so a second player's Escape goes back to naming
        // player one.
        gnNameEntryPlayer = 0;
        return;
    }
    if (nKey != DK_VK_RETURN && !(uFlags & kControllerAccept))
        return;
    gboKeyLatch = false;

    BOOL boOn = FALSE;
    if (NameEntry_CheckCheatName(gszEditBuffer, &boOn))
    {
        // A cheat name is not stored: the same menu is entered again, which reloads the player's
        // stored name.
        DkMenu_SetPendingMenu(pMenu);
        if (boOn)
            MenuSound_PlayCheatOn();
        else
            MenuSound_PlayCheatOff();
        return;
    }
    int nCode = 0;
    if (NameEntry_IsEntryCode(gszEditBuffer, &nCode))
    {
        // The code's value is stored as 16 bits and the menu entered again; the flag keeps the
        // secret sound from being cut by the panels' sound.
        GameInfo_Put16(pGameInfo->aEntryCode, static_cast<uint16_t>(nCode));
        DkMenu_SetPendingMenu(pMenu);
        MenuSound_PlaySecret();
        gboCodeSoundPlaying = true;
        return;
    }
    StoreName();
    if (IsLastPlayer())
    {
        DkLog("Advance to the next player: gpDk_Shared_Data, gpGame_Data");
        // Only after the last player is the front end's record copied into the game's data.
        CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
        gnNameEntryPlayer = 0;
    }
    else
        gnNameEntryPlayer = 1;
    DkMenu_SetPendingMenu(gpForwardMenu);
}

// Accepts exactly eight characters: "ZUQ", four digits of value (0 to 9999) and a last digit equal
// to Frontend_CodeCheckDigit of that value. For "ZUQ0042?", the value is 42. pnValue may be null.
BOOL NameEntry_IsEntryCode(const char* pszText, int* pnValue)
{
    if (pszText == nullptr || std::strlen(pszText) != kCodeLength ||
        std::strncmp(pszText, kCodePrefix, 3) != 0)
        return FALSE;
    for (int i = 3; i < kCodeLength; ++i)
        if (pszText[i] < '0' || pszText[i] > '9')
            return FALSE;
    int nValue = 0;
    for (int i = 3; i < kCodeLength - 1; ++i)
        nValue = nValue * 10 + (pszText[i] - '0');
    if (pszText[kCodeLength - 1] != Frontend_CodeCheckDigit(nValue))
        return FALSE;
    if (pnValue != nullptr)
        *pnValue = nValue;
    return TRUE;
}

// Compares the whole buffer exactly with each cheat name in turn and acts on the first match.
// *pboOn is FALSE unless a cheat matched. The first cheat always reports on. The others report the
// state of their first bit after the toggle, so typing a cheat again switches it off.
BOOL NameEntry_CheckCheatName(const char* pszText, BOOL* pboOn)
{
    if (pboOn != nullptr)
        *pboOn = FALSE;
    if (pszText == nullptr)
        return FALSE;
    for (int n = 0; n < NAME_ENTRY_CHEATS; ++n)
    {
        if (std::strcmp(pszText, Frontend_Unscramble(kCheatNames[n])) != 0)
            continue;
        bool boOn = true;
        if (n == 0)
            OpenEverything();
        else
        {
            Toggle(kCheatBits[n][0]);
            Toggle(kCheatBits[n][1]);
            const CheatBit& reported = kCheatBits[n][0];
            boOn = ((RecordBytes()[reported.nByte] >> reported.uBit) & 1) != 0;
        }
        if (pboOn != nullptr)
            *pboOn = boOn ? TRUE : FALSE;
        return TRUE;
    }
    return FALSE;
}

// Makes both the next entry and the current player player one.
void NameEntry_StartAtFirstPlayer(void)
{
    gnNameEntryPlayer = 0;
    gnCurrentPlayer = 0;
}

// --- Drawing

void NameEntryMenus_Draw(DK_MENU* pMenu)
{
    if (d2d == nullptr || pMenu == nullptr)
        return;
    // Read once so the player line, the car and the summary all show the same player.
    const int nPlayer = gnCurrentPlayer;
    const int32_t xPanelX = gxNamePanelX.load();
    const FrontendPoint panel = Frontend_OnMenuPlace(pMenu, xPanelX, Frontend_Fraction(0.2));
    Frontend_DrawPanel(panel.xX, panel.xY, PANEL_NAME_SMALL);
    const FrontendPoint line =
        Frontend_OnMenuPlace(pMenu, xPanelX + Frontend_Fraction(0.22), Frontend_Fraction(0.27));
    if (IsTwoPlayers(Players()))
    {
        char szLine[64];
        std::snprintf(szLine, sizeof szLine, "%s %d", DkGetText(kTextPlayer), nPlayer + 1);
        const int nBelow = Frontend_PrintAt(line.xX, line.xY, szLine, FONT_BL_INFO,
                                            gaFrontendStandardColours[2], 17);
        Frontend_PrintAtRow(line.xX, nBelow, DkGetText(kTextTypeName), FONT_GR_INFO,
                            gaFrontendStandardColours[0], 17);
    }
    else
    {
        // A lone player is told what to do too: the box shows a name already (the computer's,
        // at first), and nothing else says that typing replaces it.
        Frontend_PrintAt(line.xX, line.xY, DkGetText(kTextTypeName), FONT_GR_INFO,
                         gaFrontendStandardColours[0], 17);
    }
    char szName[PLAYER_NAME_SIZE];
    // A terminated copy, so the box always prints a string whatever the tick writes meanwhile.
    std::memcpy(szName, gszEditBuffer, sizeof szName);
    szName[PLAYER_NAME_SIZE - 1] = '\0';
    const FrontendPoint box =
        Frontend_OnMenuPlace(pMenu, xPanelX + Frontend_Fraction(0.08), Frontend_Fraction(0.46));
    Frontend_DrawTextBox(box.xX, box.xY, Frontend_Fraction(0.3), szName, TRUE);

    // Draws the set-up screen's own background, passing it the set-up menu, when its layout has
    // one.
    if (const DK_MENU_FN pfnBackground = SetupMenus_GetLayoutOf(ModeOf(pMenu))->pfnBackground)
        pfnBackground(SetupMenuOf(pMenu));
    const int nType = pGameInfo->aPlayers[nPlayer].uCarType & 0x0F;
    CarSelect_DrawCarModel(nType, CarSelect_IsCarAvailable(nType), TRUE, TRUE);
    DrawSummary(pMenu, nPlayer);
}

// --- What the other screens and the tests ask

const char* NameEntry_GetEditBuffer(void)
{
    return gszEditBuffer;
}

DK_MENU* NameEntry_GetBackMenu(void)
{
    return gpBackMenu;
}

DK_MENU* NameEntry_GetForwardMenu(void)
{
    return gpForwardMenu;
}

int NameEntry_GetCurrentPlayer(void)
{
    return gnCurrentPlayer;
}

// Entries are counted from 1; anything outside 1 to NAME_ENTRY_CHEATS gives nullptr.
const char* NameEntry_GetCheatNameForTests(int nEntry)
{
    return nEntry >= 1 && nEntry <= NAME_ENTRY_CHEATS ? Frontend_Unscramble(kCheatNames[nEntry - 1])
                                                      : nullptr;
}

// Puts every piece of the file's state back to its starting value, wipes and panel place included.
void NameEntry_ResetForTests(void)
{
    std::memset(gszEditBuffer, 0, sizeof gszEditBuffer);
    gnNameEntryPlayer = 0;
    gnCurrentPlayer = 0;
    gboFirstKeyReplaces = false;
    gboLeaving = false;
    gboKeyLatch = false;
    gboCodeSoundPlaying = false;
    gpBackMenu = gpForwardMenu = nullptr;
    guNameWipe = guInfoWipe = 0;
    gxNamePanelX = 0;
    gxPanelX = kPanelX;
}
