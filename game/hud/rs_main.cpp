/*
 * Runs a rally-school lesson on top of the race tick. School_UpdateInGame drives a small state
 * machine: it waits for the accelerator, then drives, then ends out of time, with too many cones
 * or on the final approach. Its checks compare the stage timer with the reference run and count
 * cone hits against per-level tables. Around the run, School_LoadPanReplays loads intro and exit
 * replays that the pan functions play until they end or a skip key is pressed, and
 * School_SavePlayerInfo and School_RestorePlayerInfo keep player 1's car across the intro.
 * School_ResetRunChecks must run before each lesson so the start wait, the noted reference and the
 * pan flags begin clear.
 */
#include "game/hud/rs_main.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/core/main.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pblit.h"
#include "engine/pc/display/dk_surf.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/gamefade.h"
#include "game/hud/schoolspeech.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/keys.h"
#include "game/race/pertick.h"
#include "game/race/replay.h"
#include "game/race/splttime.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/gencoll.h"

// Set only by School_LoadKeyHelpImage; DrawKeyCell draws nothing while it is null.
DK_TEXTURE* gpSchoolKeyHelpTexture = nullptr;

namespace
{
// LevelLimit returns 0 for any level at or past this count, so such a level gets no start wait and
// no cone allowance.
constexpr int kLevels = 3;
// Indexed by gnSchoolRow in School_CheckTimeLimit; a row outside 0..11 gets a limit of 0 seconds.
constexpr int kRows = 12;
// Seconds the lesson waits in state 0 for the accelerator, by level.
constexpr int32_t kStartLimit[kLevels] = {20, 10, 2};
// Seconds a run may take beyond the reference, by lesson row.
constexpr int32_t kTimeLimit[kRows] = {10, 30, 40, 30, 30, 30, 30, 25, 25, 30, 30, 40};
// Cones a looping lesson (and the stopping lesson) may hit, by level.
constexpr int32_t kConeLimit[kLevels] = {10, 8, 3};
// The standing-still remark forced when the start wait runs out.
constexpr int32_t kForcedIdleElapsed = 1000;
// The menu keys that skip a pan: select (Return) and back (Escape).
constexpr uint32_t kSkipKeys = 0x10 | 0x20;
// The lesson's car set-up: brakes, suspension, steering and gear ratio.
constexpr int kSetupBrakesShort = 0;
constexpr int kSetupBrakesLong = 1;
constexpr int kSetupSuspension = 1;
constexpr int kSetupSteering = 1;
constexpr int kSetupGearsShort = 3;
constexpr int kSetupGearsLong = 2;
// The messages: out of time, too many cones, final approach; the loops left's label.
constexpr int kTextOutOfTime = 275;
constexpr int kTextTooManyCones = 276;
constexpr int kTextLoopsLeft = 277;
constexpr int kTextFinalApproach = 292;
constexpr uint8_t kYellow[4] = {255, 255, 0, 255};
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
// Positions are 16.16 fractions of the screen: the message is centred at half width, a fifth of
// the way down.
const int32_t kMessageX = FfFromDecimal(0.5);
const int32_t kMessageY = FfFromDecimal(0.2);
const int32_t kLoopsX = FfFromDecimal(0.05);
const int32_t kLoopsLabelY = FfFromDecimal(0.073);
const int32_t kLoopsNumberY = FfFromDecimal(0.113);
// The loops left shown are 5 minus the loop number, so loop 4 shows 1 and later loops show
// nothing.
constexpr int32_t kLastCountedLoop = 4;
// The key-help image: a row of five 84 x 84 key cells, and two 75 x 57 cells below them.
constexpr int kKeyCells = 5;
constexpr int kKeyCell = 84;
constexpr int kSideCellWidth = 75;
constexpr int kSideCellHeight = 57;
// Both side cells sit 16 pixels from the top in 640x480 terms.
constexpr int kSideCellX[2] = {22, 540};
// The stopping lesson shows the keys from its fifth pass on.
constexpr int32_t kKeyHelpFromSequence = 4;

const char* const kKeyHelpImage = "rallschl\\images\\keys\\controls.bmp";
const char* const kLevelPanFolder[kLevels] = {"easy\\", "medium\\", "hard\\"};

// Any value outside SCHOOL_WAITING..SCHOOL_FINAL_APPROACH makes School_UpdateInGame report and
// request a quit.
std::atomic<int32_t> gnState{0};
// The start wait (16.16 seconds) and whether state 0 has begun.
int32_t gxStartWait = 0;
// Cleared again when the wait ends, so the next wait restarts the idle remarks from zero.
BOOL gboStartWaitBegun = FALSE;
// The time limit's reference in whole seconds, once noted.
BOOL gboReferenceNoted = FALSE;
int32_t gnReferenceSeconds = 0;
// Keeps School_UpdateFailed to one remark per failure; School_CheckCones clears it each time the
// cone limit is passed.
BOOL gboFailedRemarkSaid = FALSE;
// The pans.
ReplayHeader* gpIntroPan = nullptr;
ReplayHeader* gpExitPan = nullptr;
BOOL gboIntroLoaded = FALSE;
BOOL gboExitLoaded = FALSE;
BOOL gboIntroStarted = FALSE;
BOOL gboIntroOver = FALSE;
BOOL gboExitStarted = FALSE;
// The game-state words.
std::atomic<BOOL> gboExitPanRequested{FALSE};
// Set by School_ResetRunChecks and cleared by School_ClearRunWords, School_Destroy and the test
// reset.
std::atomic<BOOL> gboRunWord{FALSE};
std::atomic<int32_t> gnStep{0};
std::atomic<BOOL> gboOsdOn{FALSE};
// Player 1's car kept over the intro pan.
CarMechanics gSavedMechanics = {};
CarBody gSavedBody = {};
BOOL gboSaved = FALSE;
// Both counters are read only through the test hooks.
int gnSaveCalls = 0;
int gnLeaveCalls = 0;

int32_t Rate()
{
    // Ticks per second, used to add one tick's share of a 16.16 second to the start wait.
    return gbo50HzMode ? 50 : 25;
}

int32_t LevelLimit(const int32_t* paTable)
{
    return gnSchoolLevel < kLevels ? paTable[gnSchoolLevel] : 0;
}

bool SpeechDuringRun()
{
    // The instructor speaks during the run everywhere except level 2's lessons from task 2 on.
    return !(gnSchoolLevel == 2 && gnSchoolTask > 1);
}

bool StoppingLesson()
{
    // Level 0's first task counts cones although it does not loop, and it is the only lesson that
    // shows key help.
    return gnSchoolLevel == 0 && gnSchoolTask == 0;
}

bool RunComplete()
{
    return gnSchoolState == SCHOOL_RUN_COMPLETE;
}

void SetChoice(uint8_t* pPlayer, int nItem, int nChoice)
{
    // Each set-up item has a pair of bytes from PI_SETUP_PAIRS. The second byte keeps its upper
    // five bits and takes the choice in its low three: 0x2D with choice 2 becomes 0x2A.
    uint8_t& uByte = pPlayer[PI_SETUP_PAIRS + 2 * nItem + 1];
    uByte = static_cast<uint8_t>((uByte & ~7) | (nChoice & 7));
}

// The common checks of states 0 and 1.
void CommonChecks()
{
    // Later checks overwrite earlier ones in the same tick, so a cone failure wins over the final
    // approach, which wins over running out of time.
    if (School_CheckTimeLimit())
        gnState = SCHOOL_OUT_OF_TIME;
    if (gboSchoolFinalApproach)
        gnState = SCHOOL_FINAL_APPROACH;
    if (SpeechDuringRun() && !RunComplete())
        SchoolSpeech_Update();
    if ((gboSchoolLooping || StoppingLesson()) && !School_CheckCones())
        gnState = SCHOOL_TOO_MANY_CONES;
}

void WaitForStart()
{
    if (!gboStartWaitBegun)
    {
        SchoolSpeech_IdleRemark(0, TRUE);
        gboStartWaitBegun = TRUE;
    }
    SchoolSpeech_IdleRemark(gxStartWait >> 16, FALSE);
    // At 25 Hz each tick adds 65536/25 = 2621. The level 0 limit of 1310720 is first passed on
    // tick 501, not 500, because the step is truncated.
    gxStartWait += DK_FIXED_ONE / Rate();
    const int32_t xLimit = LevelLimit(kStartLimit) << 16;
    // An accelerator pressed or a passed limit starts the run. A stage timer that is already
    // running returns at once and leaves the state unchanged.
    if (StageTimer_IsRunning(0) || (gaCarMechanics[0].InputAccel == 0 && gxStartWait <= xLimit))
        return;
    if (gxStartWait > xLimit)
    {
        // On timeout the forced standing-still remark is given first, then the idle remarks are
        // restarted as at a new wait.
        SchoolSpeech_IdleRemark(kForcedIdleElapsed, FALSE);
        SchoolSpeech_IdleRemark(0, TRUE);
    }
    // The wait goes back to zero so a later wait does not start already expired.
    gxStartWait = 0;
    StageTimer_Start(0);
    // A test's input script may time its keys from the lesson's clock starting, as from the
    // lights going out in the lessons that have them.
    DkInputScriptMark("go");
    gboStartWaitBegun = FALSE;
    gnState = SCHOOL_DRIVING;
}

// Draws a cell of the key-help texture into a screen rectangle given in 640x480 terms, scaled
// by the screen height.
void DrawKeyCell(const DK_RECT& source, int nX, int nY, int nWidth, int nHeight)
{
    if (gpSchoolKeyHelpTexture == nullptr || d2d == nullptr)
        return;
    const int nScreenHeight = d2d->nHeight;
    const int nScreenWidth = d2d->nWidth;
    // X is scaled by width, and y and size by height, so cells keep their shape. On 1280x720 a key
    // cell at (22, 380) of 84x84 lands at (44, 570), sized 126x126.
    DK_RECT destination = {static_cast<int16_t>(nX * nScreenWidth / 640),
                           static_cast<int16_t>(nY * nScreenHeight / 480),
                           static_cast<int16_t>(nWidth * nScreenHeight / 480),
                           static_cast<int16_t>(nHeight * nScreenHeight / 480)};
    DkPolyAlphaBlit(&source, &destination, gpSchoolKeyHelpTexture, kWhite, 2, 0, DK_PIVOT_CENTRE,
                    nullptr, DKPB_NONE);
}
} // namespace

void School_LoadPanReplays(void)
{
    char szFolder[256];
    const char* pszRoot = DkGetCDPath();
    // Tasks 0 and 1 use the skid folder and also get an intro pan; later tasks use the level's
    // folder with only an exit pan. A level past the table falls back to the easy folder.
    const char* pszLevel =
        gnSchoolTask <= 1 ? "skid\\" : kLevelPanFolder[gnSchoolLevel < kLevels ? gnSchoolLevel : 0];
    // A null CD path leaves the folder relative; snprintf truncates anything past 255 characters.
    std::snprintf(szFolder, sizeof szFolder, "%srallschl\\pans\\%s", pszRoot ? pszRoot : "",
                  pszLevel);
    char szPath[300];
    gpIntroPan = gpExitPan = nullptr;
    if (gnSchoolTask <= 1)
    {
        std::snprintf(szPath, sizeof szPath, "%sintro.rsp", szFolder);
        gpIntroPan = Replay_LoadFile(szPath);
    }
    std::snprintf(szPath, sizeof szPath, "%sexit.rsp", szFolder);
    gpExitPan = Replay_LoadFile(szPath);
    gboIntroLoaded = gpIntroPan != nullptr ? TRUE : FALSE;
    gboExitLoaded = gpExitPan != nullptr ? TRUE : FALSE;
    SchoolSpeech_LoadIntroExit();
    if (SpeechDuringRun())
        SchoolSpeech_LoadAdvice();
}

void School_SetState(int32_t nState)
{
    gnState = nState;
}

int32_t School_GetState(void)
{
    return gnState;
}

void School_ResetRunChecks(void)
{
    gxStartWait = 0;
    gboStartWaitBegun = FALSE;
    gboReferenceNoted = FALSE;
    gnReferenceSeconds = 0;
    gboFailedRemarkSaid = FALSE;
    // The loaded pan files stay as they are; only their progress is cleared, so the intro pan
    // starts again on its next call.
    gboIntroStarted = gboIntroOver = gboExitStarted = FALSE;
    gboExitPanRequested = FALSE;
    gboRunWord = TRUE;
    gboOsdOn = FALSE;
}

void School_UpdateInGame(void)
{
    // The run has been marked: the race leaves for the exit pan in this tick.
    if (gboSchoolRunEnded)
        return;
    switch (gnState)
    {
        case SCHOOL_WAITING:
            // When WaitForStart moves the state to DRIVING, the common checks still run in the
            // same tick.
            WaitForStart();
            CommonChecks();
            break;
        case SCHOOL_DRIVING:
            CommonChecks();
            break;
        case SCHOOL_OUT_OF_TIME:
            // Running out of time ends the run at once. A cone failure goes through
            // School_UpdateFailed so the remark is heard first.
            gboSchoolTimePenalty = TRUE;
            School_StopRecording();
            School_EndRun();
            break;
        case SCHOOL_TOO_MANY_CONES:
            gboSchoolTimePenalty = TRUE;
            School_UpdateFailed();
            break;
        // In the final approach cones are no longer counted; only the time limit can still fail
        // the run.
        case SCHOOL_FINAL_APPROACH:
            if (School_CheckTimeLimit())
                gnState = SCHOOL_OUT_OF_TIME;
            if (SpeechDuringRun() && !RunComplete())
                SchoolSpeech_Update();
            break;
        default:
            DKREPORT("Invalid in game school state : exiting game");
            DkRequestQuit();
            break;
    }
}

BOOL School_CheckTimeLimit(void)
{
    if (!gboReferenceNoted)
    {
        // The reference is read once per run and divided by 100. With 4550 and a row limit of 30,
        // this returns TRUE once the stage timer shows 76 seconds or more (45 − 76 = −31 < −30).
        gnReferenceSeconds = School_GetReferenceTime() / 100;
        gboReferenceNoted = TRUE;
    }
    const int32_t nLimit = gnSchoolRow >= 0 && gnSchoolRow < kRows ? kTimeLimit[gnSchoolRow] : 0;
    return gnReferenceSeconds - StageTimer_GetSeconds(0) < -nLimit ? TRUE : FALSE;
}

BOOL School_CheckCones(void)
{
    // Any hits reported in a tick count as a single cone, however many there were.
    if (Coll_GetHitCount() > 0)
    {
        ++gnSchoolConesHit;
        DkLog(DkFormatString("%d cones hit!", gnSchoolConesHit));
    }
    // Failure needs the count to exceed the limit: at level 2 the fourth cone fails. A level past
    // the table has limit 0, so its first cone fails.
    if (gnSchoolConesHit > LevelLimit(kConeLimit))
    {
        gboFailedRemarkSaid = FALSE;
        return FALSE;
    }
    return TRUE;
}

void School_UpdateFailed(void)
{
    if (!gboFailedRemarkSaid)
    {
        SchoolSpeech_SayFailedRemark();
        gboFailedRemarkSaid = TRUE;
    }
    // Called each tick in the cones state, this returns until the speech stops and then ends the
    // run in the same order as the out-of-time path.
    if (SchoolSpeech_IsBusy())
        return;
    School_StopRecording();
    School_EndRun();
}

int32_t School_PlayIntroPan(void)
{
    // Once the intro is over, every later call returns 0 without fading again.
    if (gboIntroOver)
        return 0;
    if (gboIntroLoaded && gpIntroPan != nullptr)
    {
        if (!gboIntroStarted)
        {
            Replay_StartPlayback(gpIntroPan, 0, 0, 0);
            Cameras_SetLookBack(TRUE, TRUE, 0, 0);
            gboIntroStarted = TRUE;
            // The pan's car flies along the course over its lines: they are not the player's.
            gnSchoolAttempts = 0;
        }
        if (Replay_IsPlaying(gpIntroPan))
        {
            // A skip key stops the pan and falls through to the fade in this same call.
            if (!School_IsSkipKey())
                return 1;
            Replay_StopPlayback(gpIntroPan);
        }
    }
    // Over, skipped or never there: the picture goes down to black once.
    gboIntroOver = TRUE;
    GameFade_Out(GameFade_StandardFrames());
    return 0;
}

int32_t School_PlayExitPan(void)
{
    // A missing exit pan returns 0 at once. gboExitStarted stays set, so a pan that has ended is
    // not restarted by later calls.
    if (!gboExitLoaded || gpExitPan == nullptr)
        return 0;
    // The exit-pan state's first call starts the pan.
    if (!gboExitStarted)
    {
        gboExitStarted = TRUE;
        Replay_StartPlayback(gpExitPan, 0, 0, 0);
        Cameras_SetLookBack(TRUE, TRUE, 0, 0);
    }
    if (!Replay_IsPlaying(gpExitPan))
        return 0;
    if (School_IsSkipKey())
    {
        Replay_StopPlayback(gpExitPan);
        return 0;
    }
    return 1;
}

BOOL School_IsSkipKey(void)
{
    // Controller index 0 and indices out of range give no pad bits, and ReadMenuKeys is still
    // asked with 0.
    const uint32_t uController = GameInfo_Get16(GameData_GetPlayerInfo(0) + PI_CONTROLLER);
    uint32_t uBits = 0;
    if (uController != 0 && uController < DK_MAX_CONTROLLERS)
        uBits = DkGetController(static_cast<int>(uController))->uPressed;
    return (ReadMenuKeys(uBits) & kSkipKeys) != 0 ? TRUE : FALSE;
}

void School_DrawStateMessage(void)
{
    if (gpTitleFont == nullptr || d2d == nullptr)
        return;
    int nText = 0;
    switch (gnState)
    {
        case SCHOOL_OUT_OF_TIME:
            nText = kTextOutOfTime;
            break;
        case SCHOOL_TOO_MANY_CONES:
            nText = kTextTooManyCones;
            break;
        case SCHOOL_FINAL_APPROACH:
            // The final-approach message disappears once the run is complete.
            nText = RunComplete() ? 0 : kTextFinalApproach;
            break;
        default:
            break;
    }
    if (nText != 0)
        DkPrintTextScaled(kMessageX, kMessageY, DkGetText(nText), gpTitleFont, &d2d->BackSurface,
                          kYellow, DKJ_CENTRE);
}

void School_DrawLapsLeft(void)
{
    // Nothing is shown until an attempt is counted; the intro pan sets the count back to 0.
    if (!gboSchoolLooping || gnSchoolAttempts == 0 || gpTitleFont == nullptr || d2d == nullptr)
        return;
    const int32_t nLoop = School_GetLoopNumber();
    if (nLoop > kLastCountedLoop)
        return;
    const int32_t xLabelBelow = DkPrintTextScaled(kLoopsX, kLoopsLabelY, DkGetText(kTextLoopsLeft),
                                                  gpTitleFont, &d2d->BackSurface, kYellow, 0);
    // The number is offset by half of gxTextWidestLine as it stands right after the label has been
    // printed.
    const int32_t xLabelHalfWidth = gxTextWidestLine / 2;
    // The number's place is a fixed fraction of the screen, the font's height is in pixels: on a
    // screen too short for both, the number goes down to just below the label. The label's foot
    // comes back rounded down, one step more lands on its first pixel row below.
    const int32_t xNumberY = std::max(kLoopsNumberY, xLabelBelow + 1);
    char szNumber[12];
    std::snprintf(szNumber, sizeof szNumber, "%d", kLastCountedLoop + 1 - nLoop);
    DkPrintTextScaled(kLoopsX + xLabelHalfWidth, xNumberY, szNumber, gpTitleFont, &d2d->BackSurface,
                      kWhite, 0);
}

void School_DrawKeyHelp(const BOOL* paboKeys)
{
    if (paboKeys == nullptr)
        return;
    const int nCell = kKeyCell;
    // nShown packs only the shown keys left to right with 8-pixel gaps. With keys 1 and 2 on, they
    // land at x 22 and 114, taken from source x 84 and 168.
    for (int i = 0, nShown = 0; i < kKeyCells; ++i)
    {
        if (!paboKeys[i])
            continue;
        const DK_RECT source = {static_cast<int16_t>(i * nCell), 0, nCell, nCell};
        DrawKeyCell(source, 22 + nShown * (nCell + 8), 480 - nCell - 16, nCell, nCell);
        ++nShown;
    }
    for (int i = 0; i < 2; ++i)
    {
        // The side cells come from the strip below the key row, starting at y 84, each 75 pixels
        // across.
        const DK_RECT source = {static_cast<int16_t>(i * kSideCellWidth), kKeyCell, kSideCellWidth,
                                kSideCellHeight};
        DrawKeyCell(source, kSideCellX[i], 16, kSideCellWidth, kSideCellHeight);
    }
}

void School_UpdateKeyHelp(void)
{
    if (!StoppingLesson() || School_GetLastSequence() < kKeyHelpFromSequence)
        return;
    const int32_t nLine = School_GetLastLine();
    if (nLine < 0 || nLine >= SCHOOL_MAX_LINES)
        return;
    const SchoolLineRecord& r = School_GetReference()[nLine];
    BOOL aboKeys[kKeyCells] = {};
    // Cells 1 and 2 show brake and handbrake; a reference line using neither draws no help.
    aboKeys[1] = r.xBrake != 0 ? TRUE : FALSE;
    aboKeys[2] = r.xHandbrake != 0 ? TRUE : FALSE;
    if (aboKeys[1] || aboKeys[2])
        School_DrawKeyHelp(aboKeys);
}

void School_LoadKeyHelpImage(void)
{
    // Cleared first, so a failed load or conversion also leaves it null.
    gpSchoolKeyHelpTexture = nullptr;
    // A missing image leaves the texture unset without a word.
    if (!DkFileExists(kKeyHelpImage, DKLF_CD))
        return;
    void* pData = DkMallocLoadFile(kKeyHelpImage, DKLF_CD);
    if (pData == nullptr)
        return;
    gpSchoolKeyHelpTexture = DkImageToTexture(pData, DkGetLastFileSize(), ITT_BMP);
    DkHeapFree(pData);
}

void School_SetLessonOptions(void)
{
    uint8_t* pPlayer = GameData_GetPlayerInfoForWrite(0);
    if (pPlayer == nullptr)
        return;
    const uint8_t uSelection = GameData_GetByte(GD_SCHOOL_SELECTION);
    // Task sits in bits 5–7 and level in bits 3–4: 0x50 is level 2, task 2, which gets short
    // brakes and short gears.
    const int nTask = uSelection >> 5 & 7;
    const int nLevel = uSelection >> 3 & 3;
    const bool boShortBrakes = (nLevel == 1 && nTask == 3) || (nLevel == 2 && nTask == 2);
    SetChoice(pPlayer, SETUP_BRAKES, boShortBrakes ? kSetupBrakesShort : kSetupBrakesLong);
    SetChoice(pPlayer, SETUP_SUSPENSION, kSetupSuspension);
    SetChoice(pPlayer, SETUP_STEERING, kSetupSteering);
    SetChoice(pPlayer, SETUP_GEAR_RATIO,
              nLevel == 2 && nTask == 2 ? kSetupGearsShort : kSetupGearsLong);
}

void School_SavePlayerInfo(void)
{
    ++gnSaveCalls;
    // With any other player count nothing is stored, and gboSaved keeps its previous value.
    if (gNumberOfPlayers != 1)
    {
        DKREPORT("2 PLAYERS, CANNOT STORE P1 INFO IN P2");
        return;
    }
    gSavedMechanics = gaCarMechanics[0];
    gSavedBody = gaCarBody[0];
    gboSaved = TRUE;
}

void School_RestorePlayerInfo(void)
{
    // The run starts afresh once the intro is over, whatever the pan's car crossed.
    School_StartRun();
    if (gNumberOfPlayers != 1)
    {
        DKREPORT("2 PLAYERS");
        return;
    }
    // Without a saved copy the live car is kept, but the gear and controls below are still zeroed.
    if (gboSaved)
    {
        gaCarMechanics[0] = gSavedMechanics;
        CarModel_CopyBodyState(&gaCarBody[0], &gSavedBody);
    }
    CarMechanics& m = gaCarMechanics[0];
    // Gear and all inputs are zeroed so the car starts the lesson standing and idle.
    m.Gear = 0;
    m.BrakeInput = 0;
    m.InputAccel = 0;
    m.Throttle = 0;
    gaCarTrackSection[0] = 1;
    Cameras_SetStoredMode(0, FALSE);
}

BOOL School_Destroy(void)
{
    gboIntroStarted = FALSE;
    gboExitPanRequested = FALSE;
    gboRunWord = FALSE;
    gboOsdOn = FALSE;
    gnSchoolState = 0;
    // The pan and texture pointers are only cleared here; nothing in this function frees them.
    gpIntroPan = gpExitPan = nullptr;
    gboIntroLoaded = gboExitLoaded = FALSE;
    gpSchoolKeyHelpTexture = nullptr;
    return TRUE;
}

void School_Leave(void)
{
    ++gnLeaveCalls;
}

void School_RequestExitPan(void)
{
    gboExitPanRequested = TRUE;
}

BOOL School_IsExitPanRequested(void)
{
    return gboExitPanRequested;
}

void School_ClearRunWords(void)
{
    // Clears both words that School_ResetRunChecks and School_RequestExitPan set.
    gboRunWord = FALSE;
    gboExitPanRequested = FALSE;
}

BOOL School_IsRunActive(void)
{
    return gboRunWord;
}

void School_SetStep(int32_t nStep)
{
    gnStep = nStep;
}

int32_t School_GetStep(void)
{
    return gnStep;
}

void School_ShowOsd(BOOL boShown)
{
    gboOsdOn = boShown;
}

BOOL School_IsOsdShown(void)
{
    // Needs both the switch from School_ShowOsd and gboSchoolPanActive to be set.
    return gboOsdOn && gboSchoolPanActive ? TRUE : FALSE;
}

BOOL School_IsProgressHeld(void)
{
    return RunComplete() ? TRUE : FALSE;
}

BOOL School_IsWrongWayShown(void)
{
    // TRUE from level 2, task 2 on, the only pair above 1 on both counts.
    return gnSchoolLevel > 1 && gnSchoolTask > 1 ? TRUE : FALSE;
}

int School_GetLeaveCallsForTests(void)
{
    return gnLeaveCalls;
}

int School_GetSaveCallsForTests(void)
{
    return gnSaveCalls;
}

int32_t School_GetStartWaitForTests(void)
{
    return gxStartWait;
}

void School_ResetForTests(void)
{
    School_ResetScoreForTests();
    gnState = 0;
    School_ResetRunChecks();
    // School_ResetRunChecks has just set the run word, so it is cleared again here to leave the
    // test state inactive.
    gboRunWord = FALSE;
    gnStep = 0;
    gpIntroPan = gpExitPan = nullptr;
    gboIntroLoaded = gboExitLoaded = FALSE;
    gSavedMechanics = CarMechanics{};
    gSavedBody = CarBody{};
    gboSaved = FALSE;
    gnSaveCalls = 0;
    gnLeaveCalls = 0;
    gpSchoolKeyHelpTexture = nullptr;
}
