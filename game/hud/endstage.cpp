#include "game/hud/endstage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_prompt.h"
#include "engine/pc/input/dk_input.h"
#include "engine/pc/network/dk_play.h"
#include "engine/pc/sound/dk_qsnd.h"

#include "game/data/config.h"
#include "game/data/frontshared.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/pause.h"
#include "game/hud/results.h"
#include "game/hud/resultscr.h"
#include "game/hud/rivals.h"
#include "game/hud/savegame.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/keys.h"
#include "game/race/netmsg.h"
#include "game/race/netplay.h"
#include "game/race/splttime.h"
#include "game/race/startup.h"
#include "game/race/superspecial.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/gencoll.h"

namespace
{

constexpr int32_t kOne = 0x10000;

// The game data's words the screens read and write.
// Bit 6 of the language and difficulty byte: the game changed what the front end keeps (records,
// rallies opened, unlocks).
constexpr int kChangedBit = 0x40;
constexpr int kFirstUnlockCounter = 26;
constexpr int kSecondUnlockCounter = 27;
constexpr int kEntryCode = 32;               // 16-bit
constexpr int kRalliesOpen = 34;             // low nibble at difficulty 0, high nibble above
constexpr int kUnlockLevel = 35;             // bits 1-3
constexpr int kBonusUnlocks = 36;            // bits 0-3: each bonus rally's super special won
constexpr uint8_t kBonusRallyBit = 0x20;     // of the game type byte
constexpr uint8_t kLastBonusRallyBit = 0x40; // of the game type byte

// The stage's places of a local player count from 1; 0 is none.
constexpr int kLastRallyPlaceInGame = 6;
constexpr int kLastPodiumPlace = 3;

// The rallies of the championship, and the bonus rallies whose super special stage unlocks a
// bonus when won.
constexpr int kRallies = 8;
constexpr int kEasyRallies = 6;
constexpr int kBonusRallies[4] = {1, 3, 5, 7};
// The stages after which a championship above difficulty 0 offers the save, by rally (bit s:
// after stage s).
constexpr uint8_t kSaveMasks[kRallies] = {0x2A, 0x72, 0x2A, 0x6A, 0x2A, 0x72, 0x2A, 0x2A};
// At difficulty 0 the save is offered after every stage except rally 5's from its third on.
constexpr int kEasyNoSaveRally = 5;
constexpr int kEasyLastStage = 2;

// The entry-code number's ranges: a stage's code, a rally's, the championship's.
constexpr int kStageEntryLast = 3000;
constexpr int kRallyEntryLast = 6000;
constexpr int kChampionshipEntryLast = 9999;

// The table: 8 rows shown at once of 16 (8 at difficulty 0); row height and scroll step at 480
// lines, scaled to the screen.
constexpr int kVisibleRows = 8;
constexpr int kRowsAbove = 5;
constexpr int kRowHeight480 = 37;
constexpr int kScrollStep480 = 5;
constexpr int kLayoutHeight = 480;

// Ticks between a change of screen and the next screen's first handler.
constexpr uint8_t kChangeWait = 5;

// The prompts' questions: restarting (in the single-stage mode its own), and quitting.
constexpr int kTextRestart = 225;
constexpr int kTextRestartStage = 227;
constexpr int kTextQuit = 13;

// The network's sends: guaranteed and high priority, to every player.
constexpr DWORD kSendUrgent = 3;
constexpr DPID kToAll = 0;
// The settings sent with the host's continue: the front end's record from its first player on.
constexpr int kSettingsPlayers = 0;
constexpr int kSettingsCountryWords = 312;
constexpr int kSettingsMode = 332;
constexpr int kSettingsSelection = 333;
constexpr int kSettingsPlayersType = 334;
constexpr int kSettingsNetwork = 336;
constexpr int kNetworkBlock = 620;
constexpr int kNetworkBlockSize = 1104;
constexpr int kCountryWords = 10;
static_assert(kSettingsNetwork + kNetworkBlockSize == NETMSG_SETTINGS_BYTES);
static_assert(kSettingsCountryWords + 4 == NETMSG_SETTINGS_PROGRESS &&
              kSettingsMode + 4 == NETMSG_SETTINGS_GAME_TYPE &&
              kSettingsSelection + 4 == NETMSG_SETTINGS_COUNTRY_STAGE &&
              kSettingsPlayersType + 4 == NETMSG_SETTINGS_STAGE_FLAGS);
// The stage mask of a chosen rally: seven stages on the bonus rallies, six on the others, four
// above them.
constexpr uint8_t kSevenStages = 127;
constexpr uint8_t kSixStages = 63;
constexpr uint8_t kFourStages = 15;
// The stage nibble of the host's choice: the step onto the next stage wraps it to the first
// stage of what was chosen.
constexpr int kStageBeforeFirst = 15;
// The rallies a chosen rally's bonus bits name.
constexpr int kFirstBonusChoice = 8;
constexpr int kLastBonusChoice = 9;

// The super special's bonus scene: the first car put out of sight, the third shown everywhere.
constexpr int kShownCar = 2;
constexpr int32_t kOutOfSight = -100 * kOne;
constexpr uint8_t kDrawnInEveryView = 255;

// The machine's state, written by the ticks only. The display reads it through the frame's copy
// that EndStage_TakeFrameSnapshot takes inside the engine's critical section.
struct Machine
{
    int32_t nScreen = ENDSTAGE_NONE;
    uint8_t uWait = 0;
    BOOL boActive = FALSE;
    BOOL boInputEnabled = TRUE;
    // The script mark of the screens' first tick has been given.
    BOOL boMarked = FALSE;
    // The key edges of this tick, and the held state of the last one.
    BOOL boEnter = FALSE, boLeft = FALSE, boRight = FALSE, boUp = FALSE, boDown = FALSE;
    BOOL boUpHeld = FALSE, boDownHeld = FALSE;
    uint8_t uResultsPlayers = 1;
    uint8_t uTableRows = 16;
    // The table's scroll: its first row and the direction it moves in; the screen's height the
    // row height and step come from.
    int32_t nFirstRow = 0;
    BOOL boScrollingDown = FALSE, boScrollingUp = FALSE;
    int32_t nScreenHeight = kLayoutHeight;
    // The option list: its items and the byte with the selection (high nibble) and count (low).
    uint8_t auItems[ENDSTAGE_MAX_ITEMS] = {};
    uint8_t uOptionByte = 0;
    // The records the stage set, and the codes.
    int32_t nStageRecords = 0;
    int32_t nStageRecordPlayer = 0;
    int32_t anRallyRecord[2] = {-1, -1};
    int32_t nRallyRecords = 0;
    int32_t nRallyRecordPlayer = 0;
    int32_t nChampionshipPosition = -1;
    BOOL boChampionshipRecord = FALSE;
    HiScoreCode aCode[ENDSTAGE_CODES] = {};
    // The network chat screen.
    uint8_t uChatCursor = ENDSTAGE_ROW_CHAT;
    EndStageChatRow aChatRow[ENDSTAGE_CHAT_ROWS] = {};
    int32_t nNextRally = 0;
    int32_t nNextStage = 0;
    BOOL boPanelShown = TRUE;
    BOOL boHost = FALSE;
    // A guest: the host's choice of the next stage has come this stage (it may come before this
    // machine's screens begin, while it still races).
    BOOL boHostChose = FALSE;
    int32_t nHostRally = 0;
    int32_t nHostStage = 0;
    // The chat takes keys once none is held from before the screen.
    BOOL boChatArmed = FALSE;
};
Machine g;

// The results table's scroll offset at the last two ticks, and the one drawn between them.
int16_t gnScrollPrevious = 0;
int16_t gnScrollCurrent = 0;
int16_t gnScrollDrawn = 0;
// The stage's hi-score random value.
int gnHiScoreRandom = 0;
// 1 once the screens of this stage have begun.
int32_t gnEndStageState = 0;
// Taking turns, each player's finish time by player number, kept from that player's turn.
int32_t gaTurnFinishTime[2] = {};
// The frame's copy of the state, for the drawers.
EndStageFrame gFrame = {};

DK_PROMPT_BOX gPrompt = {};

// ---- The game data ----

int Rally()
{
    return GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
}

int StageIndex()
{
    return GameData_GetByte(GD_STAGE_SELECTION) >> 4;
}

// The next stage's selection (GameData_SetNextStageByte).
void SetNextSelection(int nRally, int nStage)
{
    GameData_SetNextStageByte(GD_STAGE_SELECTION,
                              static_cast<uint8_t>(((nStage & 0x0F) << 4) | (nRally & 0x0F)));
}

int Mode()
{
    return GameData_GetGameMode();
}

int EntryCode()
{
    return GameData_GetByte(kEntryCode) | GameData_GetByte(kEntryCode + 1) << 8;
}

void MarkChanged()
{
    GameData_SetByte(GD_LANGUAGE,
                     static_cast<uint8_t>(GameData_GetByte(GD_LANGUAGE) | kChangedBit));
}

void AddToCounter(int nCounter, int nAdd)
{
    GameData_SetByte(nCounter, static_cast<uint8_t>(GameData_GetByte(nCounter) + nAdd));
}

int UnlockLevel()
{
    return (GameData_GetByte(kUnlockLevel) >> 1) & 7;
}

void SetUnlockLevel(int nLevel)
{
    const uint8_t uKept = GameData_GetByte(kUnlockLevel) & static_cast<uint8_t>(~0x0E);
    GameData_SetByte(kUnlockLevel, static_cast<uint8_t>(uKept | ((nLevel & 7) << 1)));
}

bool IsBonusRally(int nRally)
{
    return std::find(std::begin(kBonusRallies), std::end(kBonusRallies), nRally) !=
           std::end(kBonusRallies);
}

// Whether the times of this game may go into the records tables.
bool MayRecord()
{
    return gpGame_Data != nullptr && Frontend_TimesMayBeRecorded(gpGame_Data);
}

// One player on one screen: neither split screen nor taking turns.
bool OnePlayerGame()
{
    return !IsTwoPlayerGame() && !IsAlternatingGame();
}

// A local player's name, terminated within its field.
void PlayerName(int nPlayer, char (&szName)[PLAYER_NAME_SIZE + 1])
{
    GameData_CopyPlayerName(GameData_GetPlayerInfo(nPlayer), szName);
}

int CarType(int nPlayer)
{
    return GameData_GetPlayerInfo(nPlayer)[PI_CAR_TYPE] & 0x0F;
}

int Gearbox(int nPlayer)
{
    return (GameData_GetPlayerInfo(nPlayer)[PI_CAR_TYPE] >> 4) & 1;
}

// The local player's entrant of the field: its index comes from the field's set-up and is used
// only inside the table.
const EntrantRecord* PlayerEntrant(int nPlayer)
{
    if (nPlayer < 0 || nPlayer > 1)
        return nullptr;
    return GameData_GetEntrant(gaPlayerEntry[nPlayer]);
}

int32_t RallyTotal(int nPlayer)
{
    const EntrantRecord* pEntrant = PlayerEntrant(nPlayer);
    return pEntrant != nullptr ? static_cast<int32_t>(GameInfo_Get32(pEntrant->aTotal)) : -2;
}

bool InPlaces(int nPlace, int nLast)
{
    return nPlace >= 1 && nPlace <= nLast;
}

// The rally's stage that ends it: the seventh on the bonus rallies, the sixth on the others.
int RallyLastStage(int nRally)
{
    return IsBonusRally(nRally) ? 6 : 5;
}

// ---- Keys ----

// The first player's menu keys of this tick: a controller's new presses with the keyboard's.
uint32_t MenuKeys()
{
    const uint32_t uController = GameInfo_Get16(GameData_GetPlayerInfo(0) + PI_CONTROLLER);
    uint32_t uBits = 0;
    if (uController != 0 && uController < DK_MAX_CONTROLLERS)
    {
        const DK_CONTROLLER* pController = DkGetController(static_cast<int>(uController));
        if (pController->nType != DKCT_KEYBOARD)
            uBits = pController->uPressed;
    }
    return ReadMenuKeys(uBits);
}

void ClearKeys()
{
    g.boEnter = g.boLeft = g.boRight = g.boUp = g.boDown = FALSE;
    g.boUpHeld = g.boDownHeld = FALSE;
}

// Enter, Left and Right as the menu keys give them; Up and Down as they go down, from the held
// state of the controller and the keyboard.
void ReadKeys()
{
    const uint32_t uController = GameInfo_Get16(GameData_GetPlayerInfo(0) + PI_CONTROLLER);
    uint32_t uHeld = 0;
    if (uController < DK_MAX_CONTROLLERS)
        uHeld = DkGetController(static_cast<int>(uController))->uHeld;
    uHeld |= Keys_KeyboardMenuBits();
    const uint32_t uMenu = MenuKeys();
    g.boEnter = (uMenu & MENU_KEY_SELECT) != 0;
    g.boLeft = (uMenu & MENU_KEY_LEFT) != 0;
    g.boRight = (uMenu & MENU_KEY_RIGHT) != 0;
    const BOOL boUpHeld = (uHeld & MENU_KEY_UP) != 0;
    const BOOL boDownHeld = (uHeld & MENU_KEY_DOWN) != 0;
    g.boUp = boUpHeld && !g.boUpHeld;
    g.boDown = boDownHeld && !g.boDownHeld;
    g.boUpHeld = boUpHeld;
    g.boDownHeld = boDownHeld;
}

// ---- The table's scroll ----

int32_t RowHeight()
{
    return g.nScreenHeight * kRowHeight480 / kLayoutHeight;
}

int32_t ScrollStep()
{
    return g.nScreenHeight * kScrollStep480 / kLayoutHeight;
}

int16_t ScrollTarget()
{
    return static_cast<int16_t>(-(g.nFirstRow * RowHeight()));
}

// The table shown around a place: five rows above it where there are.
void SetScrollFromPlace(int nPlace)
{
    g.nFirstRow = std::clamp(nPlace - kRowsAbove, 0, std::max(0, g.uTableRows - kVisibleRows));
    g.boScrollingDown = g.boScrollingUp = FALSE;
    gnScrollCurrent = gnScrollPrevious = ScrollTarget();
}

// One tick of the scroll: a row at a time while Up or Down is held.
void ScrollTable()
{
    gnScrollPrevious = gnScrollCurrent;
    if (!g.boScrollingDown && !g.boScrollingUp)
    {
        if (g.nFirstRow < g.uTableRows - kVisibleRows && g.boDownHeld)
        {
            ++g.nFirstRow;
            g.boScrollingDown = TRUE;
        }
        else if (g.nFirstRow > 0 && g.boUpHeld)
        {
            --g.nFirstRow;
            g.boScrollingUp = TRUE;
        }
    }
    const int32_t nTarget = ScrollTarget();
    if (g.boScrollingDown)
    {
        const int32_t n = gnScrollCurrent - ScrollStep();
        gnScrollCurrent = static_cast<int16_t>(std::max(n, nTarget));
        g.boScrollingDown = gnScrollCurrent != nTarget;
    }
    if (g.boScrollingUp)
    {
        const int32_t n = gnScrollCurrent + ScrollStep();
        gnScrollCurrent = static_cast<int16_t>(std::min(n, nTarget));
        g.boScrollingUp = gnScrollCurrent != nTarget;
    }
}

// ---- The option list ----

void SetOptions(std::initializer_list<uint8_t> items, int nSelected)
{
    int nCount = 0;
    for (uint8_t uItem : items)
        g.auItems[nCount++] = uItem;
    g.uOptionByte = static_cast<uint8_t>((nSelected << 4) | nCount);
}

void OpenPrompt(int nQuestion)
{
    // Laid out as the save screen's questions, "no" first chosen; the prompt box keeps the
    // record while it is open.
    gPrompt = SaveGame_QuestionBox(nQuestion, FALSE);
    DkPromptBox_Open(&gPrompt);
}

int OptionList()
{
    const int nCount = g.uOptionByte & 0x0F;
    int nSelected = g.uOptionByte >> 4;
    if (g.boRight && nSelected < nCount - 1)
    {
        ++nSelected;
        PauseMenu_PlayUpDownSample(nullptr, nullptr, 1);
    }
    else if (g.boLeft && nSelected > 0)
    {
        --nSelected;
        PauseMenu_PlayUpDownSample(nullptr, nullptr, 1);
    }
    g.uOptionByte = static_cast<uint8_t>((nSelected << 4) | nCount);
    if (!g.boEnter || nSelected >= nCount)
        return ENDSTAGE_OPTIONS;
    switch (g.auItems[nSelected])
    {
        case ENDSTAGE_ITEM_RESTART:
            OpenPrompt(Mode() == GAME_MODE_AGAINST_RECORD ? kTextRestartStage : kTextRestart);
            return ENDSTAGE_RESTART_PROMPT;
        case ENDSTAGE_ITEM_CONTINUE:
            EndStage_ResetForContinue();
            return ENDSTAGE_LEAVING;
        case ENDSTAGE_ITEM_QUIT:
            OpenPrompt(kTextQuit);
            return ENDSTAGE_QUIT_PROMPT;
        default:
            return ENDSTAGE_OPTIONS;
    }
}

// A prompt's answer: 1 yes, 0 no, -1 none yet.
int PromptAnswer()
{
    if (!DkPromptBox_Process(MenuKeys()))
        return -1;
    return DkPromptBox_IsFirstChoice() ? 1 : 0;
}

// ---- The progress steps ----

// Saving is offered between the stages of a championship.
bool SavingOffered()
{
    if (Mode() != GAME_MODE_CHAMPIONSHIP)
        return false;
    const int nRally = Rally();
    const int nStage = StageIndex();
    if (GameData_GetDifficulty() > 0)
        // A loaded game's rally index may lie past the championship's eight.
        return nRally < kRallies && ((kSaveMasks[nRally] >> nStage) & 1) != 0;
    return !(nRally == kEasyNoSaveRally && nStage >= kEasyLastStage);
}

// A super special stage won on a bonus rally opens its bonus and shows the third car.
bool BonusWon()
{
    if (Mode() != GAME_MODE_CHAMPIONSHIP || !IsSuperSpecialStage() || gnStagePlace[0] != 1)
        return false;
    const int* pAt = std::find(std::begin(kBonusRallies), std::end(kBonusRallies), Rally());
    if (pAt == std::end(kBonusRallies))
        return false;
    const uint8_t uBit = static_cast<uint8_t>(1u << (pAt - std::begin(kBonusRallies)));
    const uint8_t uUnlocks = GameData_GetByte(kBonusUnlocks);
    if ((uUnlocks & uBit) == 0)
    {
        GameData_SetByte(kBonusUnlocks, static_cast<uint8_t>(uUnlocks | uBit));
        MarkChanged();
        AddToCounter(kSecondUnlockCounter, 1);
    }
    LoadedCar& shown = gaLoadedCar[kShownCar];
    if (shown.paBodyDummy != nullptr && shown.paCar != nullptr)
    {
        CarModel_BindActorsOnTick(kShownCar, &gaCarBody[kShownCar]);
        Disp_SetActorAlwaysDraw(shown.paBodyDummy, kDrawnInEveryView);
        Disp_SetActorAlwaysDraw(shown.paCar, kDrawnInEveryView);
    }
    const DK_VECTOR away = {0, kOutOfSight, 0};
    for (DK_ACTOR* pActor : {gaLoadedCar[0].paBodyDummy, gaLoadedCar[0].paCar})
        Disp_SetActorPosition(pActor, &away);
    Cameras_SetMode(0, CAMERA_TYPE_ORBIT, FALSE);
    return true;
}

// After the stage's records (6a2).
int AfterStageRecords()
{
    SetScrollFromPlace(gnRallyPlace[0]);
    if (Mode() == GAME_MODE_AGAINST_RECORD)
        return ENDSTAGE_OPTIONS;
    return BonusWon() ? ENDSTAGE_BONUS_UNLOCKED : ENDSTAGE_RALLY_STANDINGS;
}

// Enter on the stage times (6a): each player's time offered to the stage's best times.
int StageRecords()
{
    if (!MayRecord())
        return AfterStageRecords();
    for (int p = 0; p < g.uResultsPlayers; ++p)
    {
        // A player who never finished has no time to offer.
        if (gaPlayerFinishTime[p] <= 0)
            continue;
        char szName[PLAYER_NAME_SIZE + 1];
        PlayerName(p, szName);
        // The seven splits between the start (split 0) and the finish (split 8).
        uint32_t auSplits[STAGE_SPLITS];
        for (int k = 0; k < STAGE_SPLITS; ++k)
            auSplits[k] = static_cast<uint32_t>(std::max(0, gaSplitTimeTable[p][k + 1]));
        const uint32_t uTime = static_cast<uint32_t>(gaPlayerFinishTime[p]);
        if (!Records_SetStageTime(Rally(), StageIndex(), szName, CarType(p), auSplits, uTime,
                                  Gearbox(p), gnHiScoreRandom))
            continue;
        GenerateHiScoreString(HISCORE_STAGE, p, uTime, &g.aCode[ENDSTAGE_CODE_STAGE_RECORD], 0);
        g.nStageRecordPlayer = p;
        ++g.nStageRecords;
    }
    const int nEntry = EntryCode();
    if (OnePlayerGame() && nEntry >= 1 && nEntry <= kStageEntryLast)
    {
        GenerateHiScoreString(HISCORE_STAGE, 0, static_cast<uint32_t>(gaPlayerFinishTime[0]),
                              &g.aCode[ENDSTAGE_CODE_STAGE_ENTRY], nEntry);
        return ENDSTAGE_STAGE_ENTRY;
    }
    if (g.nStageRecords > 0)
        return ENDSTAGE_STAGE_RECORD;
    return AfterStageRecords();
}

// After the rally's records (6b3): the standings, the end of the game or the save.
int AfterRallyRecords()
{
    SetScrollFromPlace(gnPlayerPlace[0]);
    if (Results_IsRallyFinished())
    {
        if (Mode() != GAME_MODE_CHAMPIONSHIP)
            return ENDSTAGE_OPTIONS;
        if (InPlaces(gnRallyPlace[0], kLastRallyPlaceInGame))
            return ENDSTAGE_CHAMPIONSHIP_STANDINGS;
        gboGameRunning = FALSE;
        SetOptions({ENDSTAGE_ITEM_RESTART, ENDSTAGE_ITEM_CONTINUE}, 1);
        return ENDSTAGE_OUT_OF_GAME;
    }
    return SavingOffered() ? ENDSTAGE_SAVE : ENDSTAGE_OPTIONS;
}

// Enter on the rally standings (6b): each player's total offered to the rally's table at its
// last stage.
int RallyRecords()
{
    const bool boBonusRally =
        Mode() == GAME_MODE_RALLY && (GameData_GetByte(GD_GAME_TYPE) & kBonusRallyBit) != 0;
    if (boBonusRally || StageIndex() != RallyLastStage(Rally()) || !MayRecord())
        return AfterRallyRecords();
    int anWith[2] = {};
    for (int p = 0; p < g.uResultsPlayers; ++p)
    {
        char szName[PLAYER_NAME_SIZE + 1];
        PlayerName(p, szName);
        g.anRallyRecord[p] = Records_InsertRallyTime(Rally(), szName, CarType(p), RallyTotal(p),
                                                     Gearbox(p), gnHiScoreRandom);
        if (g.anRallyRecord[p] >= 0)
            anWith[g.nRallyRecords++] = p;
    }
    if (g.nRallyRecords > 0)
    {
        g.nRallyRecordPlayer =
            g.nRallyRecords == 2 ? (g.anRallyRecord[0] >= g.anRallyRecord[1] ? 1 : 0) : anWith[0];
        GenerateHiScoreString(HISCORE_RALLY, g.nRallyRecordPlayer,
                              static_cast<uint32_t>(RallyTotal(g.nRallyRecordPlayer)),
                              &g.aCode[ENDSTAGE_CODE_RALLY_RECORD], 0);
    }
    const int nEntry = EntryCode();
    if (OnePlayerGame() && nEntry > kStageEntryLast && nEntry <= kRallyEntryLast)
    {
        GenerateHiScoreString(HISCORE_RALLY, 0, static_cast<uint32_t>(RallyTotal(0)),
                              &g.aCode[ENDSTAGE_CODE_RALLY_ENTRY], nEntry);
        return ENDSTAGE_RALLY_ENTRY;
    }
    if (g.nRallyRecords > 0)
        return ENDSTAGE_RALLY_RECORD;
    return AfterRallyRecords();
}

// After the championship's records (6c3): the rallies opened, the unlocks, the podium.
int AfterChampionshipRecords()
{
    SetScrollFromPlace(gnStagePlace[0]);
    SetOptions({ENDSTAGE_ITEM_CONTINUE}, 0);
    const int nRally = Rally();
    const bool boEasy = GameData_GetDifficulty() == 0;
    if (!boEasy && nRally >= kRallies - 1)
    {
        SetUnlockLevel(5);
        if (!InPlaces(gnRallyPlace[0], kLastPodiumPlace) &&
            !InPlaces(gnPlayerPlace[0], kLastPodiumPlace))
            return ENDSTAGE_CHAMPIONSHIP_COMPLETE;
        gboGoToPodium = TRUE;
        return ENDSTAGE_OPTIONS;
    }
    if (boEasy && nRally >= kEasyRallies - 1)
        return ENDSTAGE_CHAMPIONSHIP_COMPLETE;
    const uint8_t uOpen = GameData_GetByte(kRalliesOpen);
    const int nOpened = nRally + 2;
    if (boEasy)
    {
        if (nRally + 1 >= (uOpen & 0x0F))
        {
            GameData_SetByte(kRalliesOpen, static_cast<uint8_t>((uOpen & 0xF0) | nOpened));
            MarkChanged();
            AddToCounter(kFirstUnlockCounter, nRally > 2 ? 3 : 2);
        }
    }
    else
    {
        if (nRally + 1 >= (uOpen >> 4))
        {
            GameData_SetByte(kRalliesOpen, static_cast<uint8_t>(nOpened << 4 | nOpened));
            MarkChanged();
            AddToCounter(kFirstUnlockCounter, nRally > 2 ? 6 : 5);
        }
        if (nOpened / 2 > UnlockLevel())
        {
            SetUnlockLevel(nOpened / 2);
            MarkChanged();
            AddToCounter(kFirstUnlockCounter, 1);
        }
        gboGoToPodium = InPlaces(gnRallyPlace[0], kLastPodiumPlace) ? TRUE : FALSE;
    }
    if (SavingOffered())
        return ENDSTAGE_SAVE;
    return gboGoToPodium ? ENDSTAGE_OPTIONS : ENDSTAGE_NEXT_RALLY;
}

// Enter on the championship standings (6c): the points offered to the championship's table at
// the end of its last rally.
int ChampionshipRecords()
{
    const bool boEasy = GameData_GetDifficulty() == 0;
    const EntrantRecord* pEntrant = PlayerEntrant(0);
    int nPoints = 0;
    if (pEntrant != nullptr)
        for (int r = 0; r < (boEasy ? kEasyRallies : kRallies); ++r)
            nPoints += pEntrant->aPoints[r];
    const int nLastRally = boEasy ? kEasyRallies - 1 : kRallies - 1;
    if (Rally() < nLastRally || !Results_IsRallyFinished() || !MayRecord())
        return AfterChampionshipRecords();
    char szName[PLAYER_NAME_SIZE + 1];
    PlayerName(0, szName);
    g.nChampionshipPosition =
        Records_InsertChampionship(szName, CarType(0), pEntrant != nullptr ? pEntrant->nWins : 0,
                                   nPoints, GameData_GetDifficulty(), Gearbox(0), gnHiScoreRandom);
    g.boChampionshipRecord = g.nChampionshipPosition >= 0 ? TRUE : FALSE;
    if (g.boChampionshipRecord)
        GenerateHiScoreString(HISCORE_POINTS, 0, static_cast<uint32_t>(nPoints),
                              &g.aCode[ENDSTAGE_CODE_CHAMPIONSHIP_RECORD], 0);
    const int nEntry = EntryCode();
    if (nEntry > kRallyEntryLast && nEntry <= kChampionshipEntryLast)
    {
        GenerateHiScoreString(HISCORE_POINTS, 0, static_cast<uint32_t>(nPoints),
                              &g.aCode[ENDSTAGE_CODE_CHAMPIONSHIP_ENTRY], nEntry);
        return ENDSTAGE_CHAMPIONSHIP_ENTRY;
    }
    if (g.boChampionshipRecord)
        return ENDSTAGE_CHAMPIONSHIP_RECORD;
    return AfterChampionshipRecords();
}

// After the save screen (6g).
int AfterSave()
{
    if (GameData_GetDifficulty() > 0)
    {
        if (Results_IsRallyFinished())
            return gboGoToPodium ? ENDSTAGE_OPTIONS : ENDSTAGE_NEXT_RALLY;
        return ENDSTAGE_OPTIONS;
    }
    return StageIndex() >= kEasyLastStage && !gboGoToPodium ? ENDSTAGE_NEXT_RALLY
                                                            : ENDSTAGE_OPTIONS;
}

// ---- The network screens ----

int ChatScreen()
{
    return g.boHost ? ENDSTAGE_NET_CHAT_HOST : ENDSTAGE_NET_CHAT_GUEST;
}

// The network rally is over on screen 23: its last stage run.
bool NetworkRallyOver()
{
    if (GameData_GetByte(GD_GAME_TYPE) & kBonusRallyBit)
        return StageIndex() >= 7;
    return StageIndex() == RallyLastStage(Rally());
}

void SendMessage(const uint8_t* pMessage, size_t uSize)
{
    if (uSize != 0)
        DkSendData(pMessage, static_cast<DWORD>(uSize), kSendUrgent, kToAll);
}

void SetLinks(int nRow, int nUp, int nDown, int nLeft, int nRight)
{
    int8_t* pLink = g.aChatRow[nRow].anLink;
    pLink[ENDSTAGE_LINK_UP] = static_cast<int8_t>(nUp);
    pLink[ENDSTAGE_LINK_DOWN] = static_cast<int8_t>(nDown);
    pLink[ENDSTAGE_LINK_LEFT] = static_cast<int8_t>(nLeft);
    pLink[ENDSTAGE_LINK_RIGHT] = static_cast<int8_t>(nRight);
}

// The chat screen's rows and the links between them: the host's choices by the game, none for
// a guest.
void BuildChatRows()
{
    constexpr int N = ENDSTAGE_NO_LINK;
    for (int r = 0; r < ENDSTAGE_CHAT_ROWS; ++r)
    {
        g.aChatRow[r].uId = static_cast<uint8_t>(r);
        g.aChatRow[r].nValue = 0;
        SetLinks(r, N, N, N, N);
    }
    g.aChatRow[ENDSTAGE_ROW_RALLY].nValue = g.nNextRally;
    g.aChatRow[ENDSTAGE_ROW_STAGE].nValue = g.nNextStage;
    if (!g.boHost)
        return;
    constexpr int RALLY = ENDSTAGE_ROW_RALLY, STAGE = ENDSTAGE_ROW_STAGE;
    constexpr int QUIT = ENDSTAGE_ROW_QUIT, GO = ENDSTAGE_ROW_CONTINUE;
    if (Mode() == GAME_MODE_AGAINST_RECORD)
    {
        SetLinks(RALLY, N, STAGE, N, N);
        SetLinks(STAGE, RALLY, GO, N, N);
        SetLinks(GO, STAGE, N, N, QUIT);
        SetLinks(QUIT, STAGE, N, GO, N);
    }
    else if (EndStage_IsLastStage())
    {
        SetLinks(RALLY, N, GO, N, N);
        SetLinks(GO, RALLY, N, N, QUIT);
        SetLinks(QUIT, RALLY, N, GO, N);
    }
    else
    {
        SetLinks(GO, N, N, N, QUIT);
        SetLinks(QUIT, N, N, GO, N);
    }
}

void BeginChatScreen()
{
    g.uChatCursor = ENDSTAGE_ROW_CHAT;
    g.boPanelShown = TRUE;
    const bool boChosen = !g.boHost && g.boHostChose;
    g.nNextRally = boChosen ? g.nHostRally : Rally();
    g.nNextStage = boChosen ? g.nHostStage : StageIndex();
    BuildChatRows();
}

// The rallies the front end has opened, as far as the host may choose.
int RalliesOpen()
{
    const int nOpen = pGameInfo->uProgress >> 4;
    if (nOpen < 4)
        return 3;
    return nOpen <= 7 ? nOpen - 1 : 7;
}

int LastChoosableStage(int nRally)
{
    const int nLevel = (pGameInfo->aUnlockBits[0] >> 1) & 7;
    return IsBonusRally(nRally) && nLevel >= (nRally + 2) / 2 ? 6 : 5;
}

// Left or Right on the stage or rally row: the choice moved and kept to what may be run.
void ChangeChoice(int nRow, int nBy)
{
    const int nRally = g.nNextRally;
    const int nStage = g.nNextStage;
    int32_t& nValue = nRow == ENDSTAGE_ROW_RALLY ? g.nNextRally : g.nNextStage;
    nValue = std::max(0, nValue + nBy);
    const int nOpen = RalliesOpen();
    g.nNextRally = std::min({g.nNextRally, Mode() == GAME_MODE_AGAINST_RECORD ? 7 : 8, nOpen});
    g.nNextStage = std::min(g.nNextStage, LastChoosableStage(g.nNextRally));
    if (g.nNextRally >= nOpen)
        g.nNextStage = 0;
    g.aChatRow[ENDSTAGE_ROW_RALLY].nValue = g.nNextRally;
    g.aChatRow[ENDSTAGE_ROW_STAGE].nValue = g.nNextStage;
    if (g.nNextRally == nRally && g.nNextStage == nStage)
        return;
    uint8_t aMessage[NETMSG_SIZE_STAGE_CHOICE];
    SendMessage(aMessage, NetMsg_WriteStageChoice(g.nNextRally, g.nNextStage, aMessage));
}

// The host's settings for the next stage: the front end's record from its first player on, as
// the game data holds it with the next stage's bytes.
void SendSettings()
{
    const uint8_t* pData = GameData_Bytes();
    uint8_t aSettings[NETMSG_SETTINGS_BYTES] = {};
    std::memcpy(aSettings + kSettingsPlayers, pData + GD_LOCAL_PLAYERS,
                GAME_DATA_LOCAL_PLAYERS * GAME_DATA_PLAYER_SIZE);
    const uint8_t uSelection = GameData_GetNextStageByte(GD_STAGE_SELECTION);
    const int nRally = uSelection & 0x0F;
    if (nRally < kCountryWords)
    {
        aSettings[kSettingsCountryWords + 2 * nRally] = GameData_GetNextStageByte(GD_COUNTRY_WORD);
        aSettings[kSettingsCountryWords + 2 * nRally + 1] =
            GameData_GetNextStageByte(GD_COUNTRY_STAGES);
    }
    const uint8_t uType = GameData_GetNextStageByte(GD_GAME_TYPE);
    aSettings[kSettingsMode] = uType & 3;
    aSettings[kSettingsSelection] = uSelection;
    aSettings[kSettingsPlayersType] =
        static_cast<uint8_t>(((uType >> 2) & 7) | ((uType & kLastBonusRallyBit) ? 8 : 0) |
                             ((uType & kBonusRallyBit) ? 0x10 : 0));
    std::memcpy(aSettings + kSettingsNetwork, pData + kNetworkBlock, kNetworkBlockSize);
    uint8_t aMessage[NETMSG_SIZE_GAME_SETTINGS];
    SendMessage(aMessage, NetMsg_WriteGameSettings(aSettings, aMessage));
}

// The host's continue: the choice made the next stage's (GameData_SetNextStageByte) and sent to
// everyone.
void HostContinues()
{
    const bool boRallyOver = NetPlay_IsRallyOver() != FALSE;
    NetPlay_CloseSession();
    gboHostContinued = TRUE;
    const int nRally = g.nNextRally;
    bool boWritten = true;
    if (Mode() == GAME_MODE_AGAINST_RECORD)
    {
        // The chosen stage is the one ticked; stage 15 stands before it, so that the step onto
        // the next stage lands on it rather than looking past it and ending the game.
        SetNextSelection(nRally, kStageBeforeFirst);
        GameData_SetNextStageByte(GD_COUNTRY_WORD, static_cast<uint8_t>(1u << (g.nNextStage & 7)));
    }
    else if (EndStage_IsLastStage())
    {
        // Stage 15: the step onto the next stage wraps to the chosen rally's first.
        SetNextSelection(nRally, kStageBeforeFirst);
        GameData_SetNextStageByte(GD_COUNTRY_WORD, IsBonusRally(nRally) ? kSevenStages
                                                   : nRally < kRallies  ? kSixStages
                                                                        : kFourStages);
        uint8_t uType = GameData_GetNextStageByte(GD_GAME_TYPE) &
                        static_cast<uint8_t>(~(kBonusRallyBit | kLastBonusRallyBit));
        if (nRally == kFirstBonusChoice || nRally == kLastBonusChoice)
            uType |= kBonusRallyBit;
        if (nRally == kLastBonusChoice)
            uType |= kLastBonusRallyBit;
        GameData_SetNextStageByte(GD_GAME_TYPE, uType);
    }
    else
        boWritten = false;
    if (boWritten)
        GameData_SetNextStageByte(GD_STAGE_COUNTERS,
                                  GameData_GetNextStageByte(GD_STAGE_COUNTERS) & 0xC0);
    SendSettings();
    if (Mode() == GAME_MODE_RALLY && boRallyOver)
        EndStage_ResetForRestart();
    else
        EndStage_ResetForContinue();
}

// The character a key types into the chat line, or 0.
char ChatCharacter(int nKey, bool boShift)
{
    if (nKey == DK_VK_SPACE)
        return ' ';
    if (nKey >= 'A' && nKey <= 'Z')
        return static_cast<char>(nKey);
    // Some of the punctuation lies on the digits' keys with Shift.
    for (char c : {'.', ',', '\'', ':', '?', '!', '(', ')'})
    {
        const int16_t nScan = DkVkKeyScan(c);
        if (nScan >= 0 && (nScan & 0xFF) == nKey && ((nScan & 0x100) != 0) == boShift)
            return c;
    }
    if (nKey >= '0' && nKey <= '9' && !boShift)
        return static_cast<char>(nKey);
    return 0;
}

// The line typed: "name: line" among this machine's lines, and to every player.
void SendChatLine()
{
    char szName[PLAYER_NAME_SIZE + 1];
    PlayerName(0, szName);
    char szInput[NETMSG_CHAT_TEXT] = {};
    DkEntries().Chat_GetInputLine(szInput, static_cast<int>(sizeof szInput));
    char szLine[NETMSG_CHAT_TEXT];
    std::snprintf(szLine, sizeof szLine, "%s: %s", szName, szInput);
    DkEntries().Chat_AddLine(szLine, 0);
    DkEntries().Chat_SendLine();
}

void MoveToOptions()
{
    g.uChatCursor = g.boHost ? ENDSTAGE_ROW_CONTINUE : ENDSTAGE_ROW_QUIT;
    g.boInputEnabled = TRUE;
}

// The keyboard on the chat screen: typing on the chat row, Tab between the chat and the options,
// Escape hides or shows the panel.
void ChatKeys()
{
    if (!g.boChatArmed)
    {
        // A key still held from before the screen is not typed.
        if (DkGetPressedKey(nullptr) > 0)
            return;
        g.boChatArmed = TRUE;
    }
    int nShift = 0;
    const int nKey = Frontend_ReadKeyRepeat(&nShift);
    if (nKey == 0)
        return;
    if (nKey == DK_VK_ESCAPE)
    {
        if (g.boPanelShown)
        {
            g.boPanelShown = FALSE;
            MoveToOptions();
        }
        else
            g.boPanelShown = TRUE;
        return;
    }
    if (nKey == DK_VK_TAB)
    {
        if (!g.boPanelShown)
            return;
        if (g.uChatCursor == ENDSTAGE_ROW_CHAT)
            MoveToOptions();
        else
        {
            g.uChatCursor = ENDSTAGE_ROW_CHAT;
            g.boInputEnabled = FALSE;
        }
        return;
    }
    if (g.uChatCursor != ENDSTAGE_ROW_CHAT)
        return;
    if (nKey == DK_VK_RETURN)
        SendChatLine();
    else if (nKey == DK_VK_BACK || nKey == DK_VK_DELETE)
        DkEntries().Chat_RemoveChar();
    else if (const char c = ChatCharacter(nKey, nShift != 0))
        DkEntries().Chat_AddChar(c);
}

// The cursor along the rows' links; Left and Right without a link change the stage or rally.
void ChatMoves()
{
    const std::pair<BOOL, int> aMoves[] = {{g.boUp, ENDSTAGE_LINK_UP},
                                           {g.boDown, ENDSTAGE_LINK_DOWN},
                                           {g.boLeft, ENDSTAGE_LINK_LEFT},
                                           {g.boRight, ENDSTAGE_LINK_RIGHT}};
    for (const auto& [boPressed, nLink] : aMoves)
    {
        if (!boPressed)
            continue;
        const int nRow = g.uChatCursor;
        const int nTo = g.aChatRow[nRow].anLink[nLink];
        if (nTo != ENDSTAGE_NO_LINK)
        {
            if (g.boPanelShown || nTo == ENDSTAGE_ROW_QUIT || nTo == ENDSTAGE_ROW_CONTINUE)
                g.uChatCursor = static_cast<uint8_t>(nTo);
        }
        else if ((nLink == ENDSTAGE_LINK_LEFT || nLink == ENDSTAGE_LINK_RIGHT) &&
                 (nRow == ENDSTAGE_ROW_STAGE || nRow == ENDSTAGE_ROW_RALLY))
            ChangeChoice(nRow, nLink == ENDSTAGE_LINK_LEFT ? -1 : 1);
    }
}

int ChatHandler(int nScreen)
{
    ChatKeys();
    ChatMoves();
    if (!g.boEnter)
        return nScreen;
    if (g.uChatCursor == ENDSTAGE_ROW_QUIT)
    {
        if (g.boHost)
        {
            NetPlay_CloseSession();
            uint8_t aMessage[NETMSG_SIZE_EMPTY];
            SendMessage(aMessage, NetMsg_WriteEmpty(NETMSG_LEAVE_GAME, aMessage));
        }
        EndStageQuit();
    }
    else if (g.uChatCursor == ENDSTAGE_ROW_CONTINUE && g.boHost &&
             nScreen == ENDSTAGE_NET_CHAT_HOST)
        HostContinues();
    return nScreen;
}

// ---- The screens ----

bool SecondTurnDriven()
{
    return gnCurrentPlayer == 1;
}

int RunScreen(int nScreen)
{
    switch (nScreen)
    {
        case ENDSTAGE_NONE:
            return g.boEnter ? ENDSTAGE_OPTIONS : nScreen;
        case ENDSTAGE_STAGE_TIMES:
            if (Mode() != GAME_MODE_AGAINST_RECORD)
                ScrollTable();
            return g.boEnter ? StageRecords() : nScreen;
        case ENDSTAGE_RALLY_STANDINGS:
            ScrollTable();
            return g.boEnter ? RallyRecords() : nScreen;
        case ENDSTAGE_CHAMPIONSHIP_STANDINGS:
            ScrollTable();
            return g.boEnter ? ChampionshipRecords() : nScreen;
        case ENDSTAGE_OPTIONS:
            return OptionList();
        case ENDSTAGE_SAVE:
            return SaveGame_Update() ? nScreen : AfterSave();
        case ENDSTAGE_SUPER_SPECIAL:
            if (!g.boEnter)
                return nScreen;
            if (!IsAlternatingGame() || SecondTurnDriven())
                return ENDSTAGE_STAGE_TIMES;
            EndStage_ResetForContinue();
            return ENDSTAGE_LEAVING;
        case ENDSTAGE_OUT_OF_GAME:
            if (!g.boEnter)
                return nScreen;
            gboGameRunning = FALSE;
            return ENDSTAGE_OPTIONS;
        case ENDSTAGE_QUIT_PROMPT:
            switch (PromptAnswer())
            {
                case 1:
                    EndStageQuit();
                    return ENDSTAGE_LEAVING;
                case 0:
                    return ENDSTAGE_OPTIONS;
                default:
                    return nScreen;
            }
        case ENDSTAGE_RESTART_PROMPT:
            switch (PromptAnswer())
            {
                case 1:
                    if (Mode() == GAME_MODE_AGAINST_RECORD)
                        RestartStage();
                    else
                        EndStage_ResetForRestart();
                    return ENDSTAGE_LEAVING;
                case 0:
                    return ENDSTAGE_OPTIONS;
                default:
                    return nScreen;
            }
        case ENDSTAGE_LEAVING:
            EndStageQuit();
            return nScreen;
        case ENDSTAGE_STAGE_RECORD:
            return g.boEnter ? AfterStageRecords() : nScreen;
        case ENDSTAGE_RALLY_RECORD:
            return g.boEnter ? AfterRallyRecords() : nScreen;
        case ENDSTAGE_CHAMPIONSHIP_RECORD:
            return g.boEnter ? AfterChampionshipRecords() : nScreen;
        case ENDSTAGE_STAGE_ENTRY:
            if (!g.boEnter)
                return nScreen;
            return g.nStageRecords > 0 ? ENDSTAGE_STAGE_RECORD : AfterStageRecords();
        case ENDSTAGE_RALLY_ENTRY:
            if (!g.boEnter)
                return nScreen;
            return g.nRallyRecords > 0 ? ENDSTAGE_RALLY_RECORD : AfterRallyRecords();
        case ENDSTAGE_CHAMPIONSHIP_ENTRY:
            if (!g.boEnter)
                return nScreen;
            return g.boChampionshipRecord ? ENDSTAGE_CHAMPIONSHIP_RECORD
                                          : AfterChampionshipRecords();
        case ENDSTAGE_BONUS_UNLOCKED:
            return g.boEnter ? ENDSTAGE_RALLY_STANDINGS : nScreen;
        case ENDSTAGE_TURN_TIME:
            if (!g.boEnter)
                return nScreen;
            return SecondTurnDriven() ? ENDSTAGE_STAGE_TIMES : ENDSTAGE_TURN_CONTINUE;
        case ENDSTAGE_CHAMPIONSHIP_COMPLETE:
        case ENDSTAGE_NEXT_RALLY:
            return g.boEnter ? ENDSTAGE_OPTIONS : nScreen;
        case ENDSTAGE_NET_STAGE:
            if (!g.boEnter)
                return nScreen;
            return Mode() == GAME_MODE_AGAINST_RECORD ? ChatScreen() : ENDSTAGE_NET_RALLY;
        case ENDSTAGE_NET_RALLY:
            if (!g.boEnter)
                return nScreen;
            return NetworkRallyOver() ? ENDSTAGE_NET_FINAL : ChatScreen();
        case ENDSTAGE_NET_FINAL:
            return g.boEnter ? ChatScreen() : nScreen;
        case ENDSTAGE_TURN_CONTINUE:
            if (!g.boEnter)
                return nScreen;
            EndStage_ResetForContinue();
            return ENDSTAGE_LEAVING;
        case ENDSTAGE_NET_CHAT_HOST:
        case ENDSTAGE_NET_CHAT_GUEST:
            return ChatHandler(nScreen);
        default:
            // No screen of its own: it stays.
            return nScreen;
    }
}

// Taking turns, the one car of the stage is driven from slot 0. The driver's time is kept by
// player number; after the second turn both times go back by player number, and the split
// times, which the turn's swap of the two cars left in each other's slot, follow them, so that
// the tables show both drivers.
void KeepTurnFinishTime()
{
    const int nPlayer = gnCurrentPlayer == 1 ? 1 : 0;
    gaTurnFinishTime[nPlayer] = gaPlayerFinishTime[0];
    if (nPlayer != 1)
        return;
    gaPlayerFinishTime[0] = gaTurnFinishTime[0];
    gaPlayerFinishTime[1] = gaTurnFinishTime[1];
    std::swap(gaSplitTimeTable[0], gaSplitTimeTable[1]);
}

void Leave()
{
    DkStopAllQChannels();
    gnEndStageState = 0;
    g.boActive = FALSE;
}

} // namespace

void EndStage_Begin(void)
{
    g.boInputEnabled = TRUE;
    g.boChatArmed = FALSE;
    DkEntries().Chat_Clear();
    g.boHost = gboSessionHost;
    g.boMarked = FALSE;
    ClearKeys();
    // The stage's salt of its hi-score codes, 0 to 63.
    const int32_t xRandom = DkRand() * 65536 / 32767;
    gnHiScoreRandom = static_cast<int>(static_cast<int64_t>(xRandom) * 63 >> 16);
    g.uTableRows = GameData_GetDifficulty() > 0 ? 16 : 8;
    gboGameRunning = TRUE;
    g.nScreenHeight = kLayoutHeight;
    if (d2d != nullptr)
    {
        ResultsScreen_ComputeLayout(d2d->nWidth, d2d->nHeight);
        g.nScreenHeight = d2d->nHeight;
    }
    g.boActive = TRUE;
    gnEndStageState = 1;
    g.uResultsPlayers = static_cast<uint8_t>(std::clamp<int32_t>(gNumberOfPlayers, 1, 2));

    // The records and codes of the last stage are forgotten.
    g.nStageRecords = g.nStageRecordPlayer = 0;
    g.anRallyRecord[0] = g.anRallyRecord[1] = -1;
    g.nRallyRecords = g.nRallyRecordPlayer = 0;
    g.nChampionshipPosition = -1;
    g.boChampionshipRecord = FALSE;
    for (HiScoreCode& code : g.aCode)
        code = HiScoreCode{};

    if (IsAlternatingGame())
    {
        g.nScreen = ENDSTAGE_TURN_TIME;
        g.uResultsPlayers = 2;
        KeepTurnFinishTime();
    }
    else if (gboNetworkGame)
        g.nScreen = ENDSTAGE_NET_STAGE;
    else if (IsSuperSpecialStage() && Mode() != GAME_MODE_AGAINST_RECORD)
        g.nScreen = ENDSTAGE_SUPER_SPECIAL;
    else
        g.nScreen = ENDSTAGE_STAGE_TIMES;

    if (gboNetworkGame)
        BeginChatScreen();
    else if (gboCarsCollided)
    {
        SetOptions({ENDSTAGE_ITEM_RESTART, ENDSTAGE_ITEM_CONTINUE}, 1);
        g.nScreen = ENDSTAGE_OUT_OF_GAME;
    }
    else
        SetOptions({ENDSTAGE_ITEM_RESTART, ENDSTAGE_ITEM_CONTINUE, ENDSTAGE_ITEM_QUIT}, 1);

    g.uWait = 0;
    Results_Build();
    SetScrollFromPlace(gnStagePlace[0]);
    gboStageRestart = FALSE;
}

void EndStage_Update(void)
{
    if (gnEndStageState == 0)
        EndStage_Begin();
    if (!g.boMarked)
    {
        // A test's input script may time its keys on the screens from here.
        DkInputScriptMark("results");
        g.boMarked = TRUE;
    }
    if (g.uWait > 0)
    {
        --g.uWait;
        return;
    }
    const int32_t nBefore = g.nScreen;
    // A network game's finished player watches the others race on.
    if (gboNetworkGame)
        NetPlay_CycleViewedCar();
    if (g.nScreen != ENDSTAGE_SAVE && g.nScreen != ENDSTAGE_QUIT_PROMPT &&
        g.nScreen != ENDSTAGE_RESTART_PROMPT)
    {
        if (g.boInputEnabled)
            ReadKeys();
        else
            ClearKeys();
    }
    g.nScreen = RunScreen(g.nScreen);
    if (g.nScreen != nBefore)
    {
        PauseMenu_PlayForwardSample(nullptr, nullptr, 1);
        g.uWait = kChangeWait;
    }
}

int32_t EndStage_IsActive(void)
{
    return g.boActive ? 1 : 0;
}

int32_t EndStage_GetScreen(void)
{
    return g.nScreen;
}

int32_t EndStage_GetChatRowValue(int nRow)
{
    if (nRow < 0 || nRow >= ENDSTAGE_CHAT_ROWS)
        return 0;
    return g.aChatRow[nRow].nValue;
}

void EndStage_ResetForContinue(void)
{
    Leave();
}

void EndStage_ResetForRestart(void)
{
    gboStageRestart = TRUE;
    gboGoToPodium = FALSE;
    Leave();
}

void EndStage_ResetForStage(void)
{
    gnEndStageState = 0;
    g.boActive = FALSE;
    // A choice of the host's belongs to the stage it followed.
    g.boHostChose = FALSE;
}

void EndStageQuit(void)
{
    DkLog("EndStageQuit EndStageQuit EndStageQuit EndStageQuit");
    DkStopAllQChannels();
    gboGameRunning = FALSE;
    gboGoToPodium = FALSE;
    gnEndStageState = 0;
    g.boActive = FALSE;
}

void RestartStage(void)
{
    DkLog("RestartStage RestartStage RestartStage RestartStage");
    gboStageRestart = TRUE;
    Leave();
}

BOOL EndStage_IsLastStage(void)
{
    const int nRally = Rally();
    if (GameData_GetByte(GD_GAME_TYPE) & kBonusRallyBit)
        return nRally == 7 ? TRUE : FALSE;
    const int nLast = nRally >= kRallies ? 3 : RallyLastStage(nRally);
    return StageIndex() == nLast ? TRUE : FALSE;
}

void EndStage_ContinueFromNetwork(BOOL boRallyOver)
{
    // Settings that come while this machine still races leave its screens to come.
    if (gnEndStageState == 0)
        return;
    if (boRallyOver)
        EndStage_ResetForRestart();
    else
        EndStage_ResetForContinue();
}

void EndStage_TakeHostChoice(int32_t nRally, int32_t nStage)
{
    // The machine that chooses shows its own choice.
    if (gboSessionHost)
        return;
    g.boHostChose = TRUE;
    g.nHostRally = nRally;
    g.nHostStage = nStage;
    if (gnEndStageState == 0 || g.boHost)
        return;
    g.nNextRally = nRally;
    g.nNextStage = nStage;
    g.aChatRow[ENDSTAGE_ROW_RALLY].nValue = nRally;
    g.aChatRow[ENDSTAGE_ROW_STAGE].nValue = nStage;
}

BOOL EndStage_IsBegunForTests(void)
{
    return gnEndStageState != 0 ? TRUE : FALSE;
}

void EndStage_TakeFrameSnapshot(void)
{
    EndStageFrame& f = gFrame;
    f.nScreen = g.nScreen;
    f.uWait = g.uWait;
    f.uResultsPlayers = g.uResultsPlayers;
    f.uTableRows = g.uTableRows;
    f.nFirstRow = g.nFirstRow;
    f.nScrollDrawn = gnScrollDrawn;
    std::copy(std::begin(g.auItems), std::end(g.auItems), std::begin(f.auOptionItems));
    f.uOptionByte = g.uOptionByte;
    f.nStageRecords = g.nStageRecords;
    f.nStageRecordPlayer = g.nStageRecordPlayer;
    f.anRallyRecord[0] = g.anRallyRecord[0];
    f.anRallyRecord[1] = g.anRallyRecord[1];
    f.nRallyRecordPlayer = g.nRallyRecordPlayer;
    f.nChampionshipPosition = g.nChampionshipPosition;
    f.boChampionshipRecord = g.boChampionshipRecord;
    std::copy(std::begin(g.aCode), std::end(g.aCode), std::begin(f.aCode));
    f.uChatCursor = g.uChatCursor;
    std::copy(std::begin(g.aChatRow), std::end(g.aChatRow), std::begin(f.aChatRow));
    f.nNextRally = g.nNextRally;
    f.nNextStage = g.nNextStage;
    f.boPanelShown = g.boPanelShown;
    f.boHost = g.boHost;
}

const EndStageFrame& EndStage_GetFrame(void)
{
    return gFrame;
}

void EndStage_SetFrameForTests(const EndStageFrame& frame)
{
    gFrame = frame;
}

void EndStage_ResetForTests(void)
{
    g = Machine{};
    gnScrollPrevious = gnScrollCurrent = gnScrollDrawn = 0;
    gnHiScoreRandom = 0;
    gnEndStageState = 0;
    gaTurnFinishTime[0] = gaTurnFinishTime[1] = 0;
    gFrame = EndStageFrame{};
}

const DK_PROMPT_BOX* EndStage_GetPromptForTests(void)
{
    return &gPrompt;
}

void EndStage_SetTableScroll(int16_t nScroll)
{
    gnScrollPrevious = gnScrollCurrent;
    gnScrollCurrent = nScroll;
}

void EndStage_InterpolateTableScroll(int32_t xFraction)
{
    // In 16.16, so that the half rounds up; 64 bits hold any fraction the display passes.
    const int64_t xOffset = (static_cast<int64_t>(gnScrollPrevious) << 16) +
                            static_cast<int64_t>(xFraction) * (gnScrollCurrent - gnScrollPrevious);
    gnScrollDrawn = static_cast<int16_t>((xOffset + 0x8000) >> 16);
}

int16_t EndStage_GetDrawnTableScroll(void)
{
    return gnScrollDrawn;
}

int EndStage_GetHiScoreRandom(void)
{
    return gnHiScoreRandom;
}

void EndStage_SetHiScoreRandomForTests(int nValue)
{
    gnHiScoreRandom = nValue;
}
