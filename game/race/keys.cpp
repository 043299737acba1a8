/*
 * Turns one local player's controller into the control words of the player's car each race tick,
 * and also drives the pause menu and the camera key. ReadGameKeys reads the player record, reloads
 * the cached key masks when the controller type or the player changes, merges the held and pressed
 * bits, runs Pause, and then writes the gear, camera, steering, throttle, brake and handbrake
 * inputs. Pause and ReadGameKeys share gboPauseArmed: it is set only while Escape is up, and any
 * car's start countdown clears it. The menu readers report a key word only when it differs from
 * the last call's.
 */
#include "game/race/keys.h"

#include <algorithm>
#include <utility>

#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/input/dk_input.h"
#include "game/data/gamedata.h"
#include "game/hud/pause.h"
#include "game/hud/podium.h"
#include "game/race/cameras.h"
#include "game/race/gmhndlr.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/le_bytes.h"

BOOL gboPauseLocked = FALSE;
BOOL gboPodiumSkip = FALSE;

namespace
{

constexpr int kPlayers = 2;
constexpr int kMasks = 8;
enum
{
    kAccelerate,
    kBrake,
    kHandbrake,
    kGearUp,
    kGearDown,
    kCamera,
    kSeventh,
    kEighth
};
// The player's seven masks follow the left and right function bits of the record.
constexpr int kFirstMaskOffset = PI_FUNCTION_BITS + 2 * 2;
// Used instead of the record's masks when the record's controller type differs from the current
// type.
constexpr uint32_t kDefaultMasks[kMasks] = {4, 8, 256, 512, 128, 64, 1024, 2048};
constexpr uint32_t kEighthMask = 2048;

constexpr int kOptionBrakeAxis = 0x01;
constexpr int kOptionAccelerateAxis = 0x02;
constexpr int kOptionSteerAxis = 0x04;
constexpr GameOption kToggledThrottle = {38, 3};
constexpr GameOption kSecondHandbrake = {36, 6};
constexpr GameOption kMirrorA = {37, 4};
constexpr GameOption kMirrorB = {37, 5};
// The toggled throttle's pulse: 100 at a switch, full while above 96, a third less a tick.
constexpr uint8_t kPulseStart = 100;
constexpr uint8_t kPulseEnd = 96;
constexpr int32_t kThird = 21823;

uint32_t gauKeyRepeat[8] = {};
// A cached player of -1 makes the first ReadGameKeys call load the masks, whatever the controller
// type.
int gnCachedType = -1;
int gnCachedPlayer = -1;
uint32_t gauMasks[kMasks] = {};
// Starts TRUE so that the first camera press changes the mode.
BOOL gaboCameraReleased[kPlayers] = {TRUE, TRUE};
BOOL gaboAnalogue[kPlayers] = {};
BOOL gaboThrottleOn[kPlayers] = {};
uint8_t gauThrottlePulse[kPlayers] = {};
// Escape only opens the pause menu after Escape has been seen up on an earlier tick.
BOOL gboPauseArmed = FALSE;
uint32_t guLastMenuKeys = 0;

// The player's controller number, or -1 (reported) when the record holds none of the 18.
int ControllerOf(const uint8_t* pInfo)
{
    const uint32_t uController = LeRead16(pInfo + PI_CONTROLLER);
    if (!TRYBOOL_MSG(uController < DK_MAX_CONTROLLERS,
                     "The player's controller number is out of range"))
        return -1;
    return static_cast<int>(uController);
}

void LoadMasks(const uint8_t* pInfo, int nType, int nPlayer)
{
    gnCachedPlayer = nPlayer;
    // The record's masks apply only when the type stored in the record is the current type;
    // otherwise every slot takes kDefaultMasks.
    const bool boMapped = nType == LeRead32(pInfo + PI_CONTROLLER_TYPE);
    for (int i = 0; i < kEighth; ++i)
        gauMasks[i] = boMapped ? LeRead16(pInfo + kFirstMaskOffset + 2 * i) : kDefaultMasks[i];
    // The eighth slot is always the fixed mask, even for a mapped controller.
    gauMasks[kEighth] = kEighthMask;
    gnCachedType = nType;
}

// An axis pushed towards its end: 1/256 steps below 1.0, then whole 1/64 steps.
int32_t AxisLevel(int32_t xAmount)
{
    // Worked values: 300 gives 0 (any amount below 1024 does), 32768 gives 32768, and 300000 is
    // capped at 255<<8 and gives 64512.
    return (std::min(xAmount >> 8, 255) << 8) & ~1023;
}

void Pause(int nPlayer)
{
    // Only player 0 can pause, unless the game alternates players, and a player who has finished
    // never can.
    if (HasPlayerFinished(nPlayer) || (nPlayer != 0 && !IsAlternatingGame()))
        return;
    // Escape that closed the pause stays locked out until it is let go.
    if (gboPauseLocked)
    {
        if (DkIsKeyHeld(DK_VK_ESCAPE))
            return;
        gboPauseLocked = FALSE;
    }
    if (!DkIsKeyHeld(DK_VK_ESCAPE))
    {
        gboPauseArmed = TRUE;
        return;
    }
    DkLog("Pause Button Pressed...");
    PauseMenu_Reset();
    // On a podium whose replays are done, Escape skips the podium and needs no arming; otherwise
    // it pauses only if armed, and the pause disarms it.
    if (boThisIsPodiumStage && !GameData_IsRallySchool() && Podium_IsReplayDone())
        gboPodiumSkip = TRUE;
    else if (gboPauseArmed)
    {
        DkLog("Doing Pause Mode...");
        DoPauseMode(nPlayer);
        gboPauseArmed = FALSE;
    }
}

} // namespace

void ReadGameKeys(CarMechanics* m, int, int nPlayer)
{
    if (m == nullptr ||
        !TRYBOOL_MSG(nPlayer >= 0 && nPlayer < kPlayers, "ReadGameKeys: no such player"))
        return;
    const int p = nPlayer;
    // Any car still counting down disarms the pause, so an Escape held through the countdown does
    // not pause.
    for (const CarBody& body : gaCarBody)
        if (body.StartCountdown != 0)
            gboPauseArmed = FALSE;

    const uint8_t* pInfo = GameData_GetPlayerInfo(p);
    const int nController = ControllerOf(pInfo);
    const int nType = nController >= 0 ? DkGetControllerType(nController) : DKCT_NONE;
    // A DKCT_NONE type keeps the cached masks unless the player has changed.
    if ((nType != DKCT_NONE && nType != gnCachedType) || p != gnCachedPlayer)
        LoadMasks(pInfo, nType, p);

    uint32_t uHeld = 0, uPressed = 0;
    const DK_CONTROLLER* pController = nullptr;
    if (nController >= 0)
    {
        pController = DkGetController(nController);
        uHeld = pController->uHeld;
        uPressed = pController->uPressed;
    }
    // Except on a keyboard, the bits of the controller numbered by the player index are ORed in as
    // well, even when the record names no controller.
    if (nType != DKCT_KEYBOARD)
    {
        uHeld |= DkGetController(p)->uHeld;
        uPressed |= DkGetController(p)->uPressed;
    }

    Pause(p);

    m->InputGearChange = 0;
    // Gearbox mode 2 ignores the gear keys; if both keys are pressed in one tick, gear down wins
    // because it is assigned last.
    if (m->GearboxMode != 2)
    {
        if (uPressed & gauMasks[kGearUp])
            m->InputGearChange = 1;
        if (uPressed & gauMasks[kGearDown])
            m->InputGearChange = -1;
    }

    // The press only changes the mode if the camera bit was absent on the previous tick.
    if (uPressed & gauMasks[kCamera])
    {
        if (gaboCameraReleased[p])
            Cameras_NextMode(p);
        gaboCameraReleased[p] = FALSE;
    }
    else
        gaboCameraReleased[p] = TRUE;

    const bool boAxes = pController != nullptr &&
                        (pController->nType == DKCT_WHEEL || pController->nType == DKCT_ANALOG);
    gaboAnalogue[p] = boAxes ? TRUE : FALSE;
    const int nOptions = pInfo[PI_CONTROLLER_OPTIONS];
    const bool boMirrored = GameData_IsOptionSet(kMirrorA) || GameData_IsOptionSet(kMirrorB);

    int32_t xLeft = 0, xRight = 0;
    if (boAxes && (nOptions & kOptionSteerAxis))
    {
        m->AnalogueSteer = 1;
        const int32_t x = pController->anAxes[0];
        // Right steering uses whole 1024 steps, capped at 63: x = 40000 gives 39 * 1024 = 39936,
        // and left steering uses AxisLevel instead.
        if (x >= 0)
            xRight = std::min(x >> 10, 63) * 1024;
        else
            xLeft = AxisLevel(-x);
    }
    else
    {
        m->AnalogueSteer = 0;
        const bool boLeft = (uHeld & DKC_LEFT) != 0, boRight = (uHeld & DKC_RIGHT) != 0;
        // Holding left and right together gives no steering.
        if (boLeft && !boRight)
            xLeft = KEY_FULL_LEVEL;
        if (boRight && !boLeft)
            xRight = KEY_FULL_LEVEL;
    }
    if (boMirrored)
        std::swap(xLeft, xRight);
    m->InputSteerLeft = xLeft;
    m->InputSteerRight = xRight;

    const bool boToggled = GameData_IsOptionSet(kToggledThrottle);
    if (boAxes && (nOptions & kOptionAccelerateAxis))
    {
        const int32_t y = pController->anAxes[1];
        // Axis 1 serves both pedals: negative values accelerate here, and positive values brake
        // below.
        m->InputAccel = y < 0 ? AxisLevel(-y) : 0;
        m->AnalogueThrottle = 1;
    }
    else
    {
        if (boToggled)
        {
            const bool boAccelerate = (uHeld & gauMasks[kAccelerate]) != 0;
            const bool boHandbrake = (uHeld & gauMasks[kHandbrake]) != 0;
            // Either key alone restarts the pulse at 100, and the decrement below makes it 99 on
            // the same tick. The factor (pulse - 96) * kThird is 65469, 43646 and 21823 for pulses
            // 99, 98 and 97. While a key is held the pulse stays at 99, and after release it falls
            // to 98 and 97 and then gives 0.
            if (boAccelerate != boHandbrake)
            {
                gaboThrottleOn[p] = boAccelerate ? TRUE : FALSE;
                gauThrottlePulse[p] = kPulseStart;
            }
            // The count stops at 0: an 8-bit count wrapping to 255 would open the throttle
            // far past full once every 256 ticks.
            if (gauThrottlePulse[p] > 0)
                --gauThrottlePulse[p];
            m->InputAccel = gauThrottlePulse[p] > kPulseEnd
                                ? FfMul(KEY_FULL_LEVEL, (gauThrottlePulse[p] - kPulseEnd) * kThird)
                                : 0;
        }
        else
            m->InputAccel = (uHeld & gauMasks[kAccelerate]) ? KEY_FULL_LEVEL : 0;
        m->AnalogueThrottle = 0;
    }

    if (boAxes && (nOptions & kOptionBrakeAxis))
    {
        const int32_t y = pController->anAxes[1];
        m->InputBrake = y > 0 ? AxisLevel(y) : 0;
        m->AnalogueBrake = 1;
    }
    else
    {
        m->InputBrake = (uHeld & gauMasks[kBrake]) ? KEY_FULL_LEVEL : 0;
        m->AnalogueBrake = 0;
    }

    // With the toggled throttle the handbrake key steers the throttle, so the handbrake stays off.
    // With the second-handbrake option, InputSecond gets the raw masked bits rather than 1.
    if (boToggled)
        m->InputHandbrake = 0;
    else if (GameData_IsOptionSet(kSecondHandbrake))
    {
        m->InputHandbrake = 0;
        m->InputSecond = static_cast<int32_t>(uHeld & gauMasks[kHandbrake]);
    }
    else
        m->InputHandbrake = (uHeld & gauMasks[kHandbrake]) ? 1 : 0;
}

uint32_t Keys_KeyboardMenuBits(void)
{
    constexpr std::pair<int, uint32_t> kKeys[] = {
        {DK_VK_ESCAPE, MENU_KEY_BACK}, {DK_VK_UP, MENU_KEY_UP},
        {DK_VK_DOWN, MENU_KEY_DOWN},   {DK_VK_LEFT, MENU_KEY_LEFT},
        {DK_VK_RIGHT, MENU_KEY_RIGHT}, {DK_VK_RETURN, MENU_KEY_SELECT}};
    uint32_t uBits = 0;
    for (const auto& [nKey, uBit] : kKeys)
        if (DkIsKeyHeld(nKey))
            uBits |= uBit;
    return uBits;
}

uint32_t ReadMenuKeys(uint32_t uBits)
{
    uBits |= Keys_KeyboardMenuBits();
    // A held key is reported only once. For example, 0x10 followed by 0x10 returns 0x10 and then
    // 0, and a release also returns 0 because the new word is 0.
    const bool boChanged = uBits != guLastMenuKeys;
    guLastMenuKeys = uBits;
    return boChanged ? uBits : 0;
}

void ReadPodiumKeys(void)
{
    const int nController = ControllerOf(GameData_GetPlayerInfo(0));
    const uint32_t uKeys =
        ReadMenuKeys(nController >= 0 ? DkGetController(nController)->uPressed : 0);
    if (boThisIsPodiumStage && !GameData_IsRallySchool() &&
        (uKeys & (MENU_KEY_BACK | MENU_KEY_SELECT)) && Podium_IsReplayDone())
        gboPodiumSkip = TRUE;
}

void ReadGameKeys_Reset(void)
{
    for (uint32_t& u : gauKeyRepeat)
        u = 0;
    // Forces a mask reload on the next tick with a known controller type; the cached player is
    // kept.
    gnCachedType = -1;
}

void Keys_ResetForTests(void)
{
    ReadGameKeys_Reset();
    // Clearing the player as well makes the next call reload the masks even when no controller is
    // connected.
    gnCachedPlayer = -1;
    for (int p = 0; p < kPlayers; ++p)
    {
        gaboCameraReleased[p] = TRUE;
        gaboAnalogue[p] = gaboThrottleOn[p] = FALSE;
        gauThrottlePulse[p] = 0;
    }
    gboPauseArmed = FALSE;
    gboPauseLocked = FALSE;
    gboPodiumSkip = FALSE;
    guLastMenuKeys = 0;
}
