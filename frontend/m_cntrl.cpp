/*
 * Runs the chain of controller menus for one of the two players: a selection page that picks the
 * keyboard or a joystick and its kind, an options page for analogue axes and force feedback that
 * is reached only for analogue kinds, and a page that binds each control to a key, a button or a
 * Y-axis direction. All pages share gChain, which holds the chosen player, kind, layout, slide
 * state and the working codes and keys. GameOptionsMenu_PickPlayer must set the player before the
 * chain is entered. ControllerMenu_Confirm picks the page that follows, each page's Initialise
 * reloads its values unless returning, and ControllerMenus_Handler steps the slide every tick and
 * drives RedefineKeys_Capture while a capture runs. Only RedefineKeysMenu_Confirm writes the
 * bindings and the kind into the player's record and the controller's settings.
 */
#include "frontend/m_cntrl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/common/dk_text.h"
#include "engine/include/dk_services.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_pal.h"
#include "engine/pc/input/dk_input.h"
#include "frontend/fedraw.h"
#include "frontend/frontend.h"
#include "frontend/keynames.h"
#include "frontend/menutree.h"
#include "frontend/panelpage.h"
#include "frontend/screenwipe.h"
#include "frontend/startup.h"
#include "game/data/config.h"
#include "game/data/gameinfo.h"
#include "game/race/gameflow.h"

namespace
{

// The panel's top edge, the same on all three pages; only the panel's X slides.
constexpr int32_t kPanelTop = Frontend_Fraction(0.15);
// Stored controller numbers from 18 up are read as the player's keyboard, and
// ControllerMenu_Confirm clamps what it stores to 17.
constexpr int kControllerSlots = 18;
// The button count used for a keyboard, so the key page's button-range check never drops a
// keyboard binding.
constexpr int kKeyboardButtons = 12;

// Each control's function bit before any redefinition.
constexpr uint16_t kDefaultCodes[PLAYER_CONTROLS] = {0x1, 0x2, 0x4, 0x8, 0x100, 0x200, 0x80, 0x40};
// The X axis: steering, which is never bound from a joystick.
constexpr uint32_t kXAxisBits = 0x3;
// The two directions of the Y axis as function codes; an analogue pedal takes one of them away
// from the other controls.
constexpr uint16_t kYAxisUp = 0x4;
constexpr uint16_t kYAxisDown = 0x8;
// The candidates for a control left unbound, the two Y-axis directions first.
constexpr uint16_t kFreeCodes[6] = {0x4, 0x8, 0x10, 0x20, 0x40, 0x80};
// Returned by RedefineKeys_FindFreeCode when every candidate in kFreeCodes is already taken.
constexpr uint16_t kLastResortCode = 0x100;

// Text ids passed to DkGetText for the pages' labels and values.
constexpr int kTextControllerKeyboard = 185;
constexpr int kTextControllerJoystick = 186;
constexpr int kTextKinds[3] = {187, 188, 189};
constexpr int kTextOn = 54;
constexpr int kTextOff = 55;
constexpr int kTextFeedbackOn = 98;
constexpr int kTextFeedbackOff = 99;
constexpr int kTextPressKey = 58;
constexpr int kTextYAxisUp = 141;
constexpr int kTextYAxisDown = 142;
constexpr int kTextButton = 200;
constexpr int kTextControl4 = 61;
constexpr int kTextControl4Accelerate = 59;
constexpr int kTextControl4Special = 203;

// RGBA colours; grey marks disabled items on the selection page.
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
constexpr uint8_t kGrey[4] = {128, 128, 128, 255};

// State shared by every page of the chain and the capture; only ControlsChain_ResetForTests sets
// it back to its initial values.
ControlsChain gChain{};

PlayerInfo& Player()
{
    // nPlayer 1 selects the second record; any other value selects the first.
    return pGameInfo->aPlayers[gChain.nPlayer == 1 ? 1 : 0];
}

const PlayerInfo& OtherPlayer()
{
    return pGameInfo->aPlayers[gChain.nPlayer == 1 ? 0 : 1];
}

// The player's controller number; one beyond the eighteen controllers is the player's own
// keyboard, as the menus put such a player back on it.
int PlayerController()
{
    const int nNumber = GameInfo_Get16(Player().aController);
    // For example, a stored number of 20 yields 1 for the second player and 0 for the first.
    return nNumber < kControllerSlots ? nNumber : (gChain.nPlayer == 1 ? 1 : 0);
}

int32_t PlayerKind()
{
    // The controller kind stored in the player's record, compared with the chosen kind to decide
    // whose bindings to load.
    return static_cast<int32_t>(GameInfo_Get32(Player().aControllerType));
}

int32_t StoredKey(const PlayerInfo& player, int nControl)
{
    return static_cast<int32_t>(GameInfo_Get32(player.aKeys[nControl]));
}

bool IsAnalogue(int nKind)
{
    return nKind == CONTROLS_KIND_ANALOGUE || nKind == CONTROLS_KIND_ANALOGUE_2;
}

int Language()
{
    // Only the low three bits of the option byte select the language.
    return pGameInfo->Options.uLanguage & 7;
}

void KeysOff(DK_MENU* pMenu)
{
    // All menu keys go off while a capture runs, so a pressed key is not also taken as menu
    // navigation.
    DkMenu_SetKeyFlags(pMenu, 0, 0, 0, 0);
}

// Every key but Escape: the chain is left only through its continue items.
void KeysOn(DK_MENU* pMenu)
{
    DkMenu_SetKeyFlags(pMenu, 1, 1, 1, 0);
}

// Each page's Initialise sets its own text column and line spacing; StartPage and the draw
// functions read them from gChain.
void SetLayout(int32_t xColumn, int32_t xFirst, int32_t xGap)
{
    gChain.xTextColumn = xColumn;
    gChain.xFirstLine = xFirst;
    gChain.xLineGap = xGap;
}

bool Selectable(const DK_MENU_ITEM& item)
{
    return item.uEnabled && item.uDisplayed;
}

// Moves the current item forward to the first one that can be chosen, from where it is.
void AdvanceToEnabled(DK_MENU* pMenu)
{
    // With no items there is nothing to move to.
    const int nCount = pMenu->nItemCount;
    if (nCount <= 0)
        return;
    // The start is clamped first, so an out-of-range current item still gives a valid index.
    const int nFrom = std::clamp(pMenu->nCurrentItem, 0, nCount - 1);
    for (int n = 0; n < nCount; ++n)
    {
        // The search wraps around: with five items, the current one at 3 and items 3 and 4
        // disabled, it tries 3, 4 and then 0. If no item can be chosen, the current item is left
        // unchanged.
        const int nItem = (nFrom + n) % nCount;
        if (Selectable(pMenu->aItems[nItem]))
        {
            pMenu->nCurrentItem = nItem;
            return;
        }
    }
}

void StartSlideOut(DK_MENU* pMenu)
{
    PanelPage_StartSlideOut(pMenu, &gChain.uSlideWipe, &gChain.xPanelX);
    // boSettled stays false until the slide-in that follows has finished and settled.
    gChain.boSettled = false;
}

// The controls' codes and keys from a record laid out as the player's bytes 16 to 99.
void TakeBindings(const uint8_t* pCodes, const uint8_t* pKeys)
{
    // Codes are always taken, but keys only for a keyboard; otherwise anKeys keeps what the caller
    // put there.
    for (int n = 0; n < PLAYER_CONTROLS; ++n)
    {
        gChain.auCodes[n] = GameInfo_Get16(pCodes + 2 * n);
        if (gChain.nKind == CONTROLS_KIND_KEYBOARD)
            gChain.anKeys[n] = static_cast<int32_t>(GameInfo_Get32(pKeys + 4 * n));
    }
}

// Keys are virtual-key codes, one byte; anything else from a record is no key at all.
bool IsKeyCode(int32_t nKey)
{
    return nKey >= 0 && nKey <= 0xFF;
}

// A key's name in the game's language; empty for what is no key.
const char* KeyName(int32_t nKey)
{
    // Values outside 0 to 255 are never passed to KeyNames_Get, and a missing name becomes an
    // empty string.
    const char* pszName = IsKeyCode(nKey) ? KeyNames_Get(Language(), nKey) : nullptr;
    return pszName != nullptr ? pszName : "";
}

// --- Drawing

PanelPage StartPage(DK_MENU* pMenu)
{
    // Every page's panel starts at the sliding X, the shared top and the current page's line
    // layout.
    return PanelPage_Start(pMenu, PANEL_OPTION, gChain.xPanelX, kPanelTop, gChain.xFirstLine,
                           gChain.xLineGap);
}

} // namespace

// --- The chain's entry from the game options

void GameOptionsMenu_PickPlayer(DK_MENU* /*pMenu*/, DK_MENU_ITEM* pItem)
{
    // The item with id 16 picks the first player; any other item, or none, picks the second.
    gChain.nPlayer = pItem != nullptr && pItem->nId == 16 ? 0 : 1;
}

// --- The panel

void ControllerMenus_StartSlideIn(DK_MENU* pMenu)
{
    PanelPage_StartSlideIn(pMenu, &gChain.uSlideWipe, &gChain.xPanelX);
    // Clearing boSettled makes ControllerMenus_StepSlideIn count the settle ticks again before the
    // keys come back on.
    gChain.boSettled = false;
}

void ControllerMenus_StepSlideIn(DK_MENU* pMenu)
{
    // While the step reports the slide still moving, the settle count is held at zero.
    if (PanelPage_StepSlide(&gChain.uSlideWipe, &gChain.xPanelX))
    {
        gChain.nSettleTicks = 0;
        return;
    }
    // The number of ticks to wait after the slide stops: (1 + 0) * 25 / 4 = 6 normally, and (1 +
    // 1) * 25 / 4 = 12 in 50 Hz mode.
    const int nSettle = (1 + (gbo50HzMode ? 1 : 0)) * 25 / 4;
    // The count rises once per tick and stops at the limit, so the keys come on in the tick it is
    // reached and in every later tick.
    if (gChain.nSettleTicks < nSettle)
        ++gChain.nSettleTicks;
    if (gChain.nSettleTicks < nSettle)
        return;
    // During a capture the menu keys stay off; the capture's own back step turns them on.
    if (!gChain.boCaptureActive)
    {
        KeysOn(pMenu);
        gChain.boSettled = true;
    }
}

void ControllerMenus_Exit(DK_MENU* pMenu)
{
    // Stopping the slide marks the chain settled, so nothing waits for a slide that will not
    // finish.
    PanelPage_StopSlide(pMenu, &gChain.uSlideWipe);
    gChain.boSettled = true;
}

// --- The selection page

DK_MENU* ControllerMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning)
{
    ControllerMenus_StartSlideIn(pMenu);
    SetLayout(Frontend_Fraction(0.06), Frontend_Fraction(0.12), Frontend_Fraction(0.03));
    gChain.nPage = CONTROLS_PAGE_SELECT;
    // Coming back from a later page keeps the values chosen before.
    if (uReturning)
    {
        gChain.boCaptureActive = false;
        return pMenu;
    }
    DK_MENU_ITEM* pController = DkMenu_GetItem(pMenu, CONTROLS_ID_CONTROLLER);
    DK_MENU_ITEM* pKind = DkMenu_GetItem(pMenu, CONTROLS_ID_KIND);
    if (pController != nullptr)
    {
        // The controller item offers one entry fewer than the bit length of the configured mask,
        // and at least one entry; a mask of 0b111 gives two.
        const int nCount = Controls_BitLength(DkGetConfiguredControllersMask()) - 1;
        pController->nValueCount = std::max(nCount, 1);
        const int nNumber = PlayerController();
        // Controllers 0 and 1 are keyboards and map to entry 0; controller n from 2 up maps to
        // entry n - 1, so controller 3 becomes entry 2. A number beyond the entries leaves the
        // item's value as it was.
        if (nNumber < pController->nValueCount + 1)
            pController->nValue = nNumber >= 2 ? nNumber - 1 : 0;
        // The kind item is preset from the stored kind only when a joystick is selected; an
        // unknown stored kind is reported and leaves the item alone.
        if (pController->nValue != 0 && pKind != nullptr)
        {
            switch (PlayerKind())
            {
                case CONTROLS_KIND_DIGITAL:
                    pKind->nValue = 0;
                    break;
                case CONTROLS_KIND_ANALOGUE:
                    pKind->nValue = 1;
                    break;
                case CONTROLS_KIND_ANALOGUE_2:
                    pKind->nValue = 2;
                    break;
                default:
                    DKREPORT("ARSE : no valid controller type");
                    break;
            }
        }
    }
    AdvanceToEnabled(pMenu);
    gChain.boCaptureActive = false;
    return pMenu;
}

void ControllerMenus_Handler(DK_MENU* pMenu)
{
    // Runs every tick, so the entries follow controllers being plugged in or removed.
    if (DK_MENU_ITEM* pController = DkMenu_GetItem(pMenu, CONTROLS_ID_CONTROLLER))
    {
        // The keyboards, a bit that is always clear, then the joysticks answering now.
        const int n = Controls_BitLength(DkGetAttachedControllersMask());
        // One entry for the keyboards plus one per joystick: a mask whose highest bit is bit 4 has
        // a length of 5, which gives 5 - 1 - 1 = 3 entries. A length of 2 gives 1.
        int nEntries = n - 1 - (n > 2 ? 1 : 0);
        nEntries = std::max(nEntries, 1);
        pController->nValueCount = nEntries;
        // A selection past the last entry, such as a joystick just unplugged, drops to the last
        // entry.
        if (pController->nValue > nEntries - 1)
            pController->nValue = nEntries - 1;
    }
    ControllerMenus_StepSlideIn(pMenu);
    if (gChain.nPage == CONTROLS_PAGE_SELECT)
    {
        DK_MENU_ITEM* pKind = DkMenu_GetItem(pMenu, CONTROLS_ID_KIND);
        if (pKind != nullptr)
        {
            // Entry 0 is the keyboard, which has no kind; -1 makes the draw show no kind text, and
            // re-enabling turns -1 into 0, the digital kind.
            if (DkMenu_GetItemValue(pMenu, CONTROLS_ID_CONTROLLER) == 0)
            {
                pKind->uEnabled = 0;
                pKind->nValue = -1;
            }
            else
            {
                pKind->uEnabled = 1;
                if (pKind->nValue < 0)
                    pKind->nValue = 0;
            }
        }
    }
    else if (gChain.nPage == CONTROLS_PAGE_CAPTURE)
        RedefineKeys_Capture(pMenu);
}

void ControllerMenu_Confirm(DK_MENU* pMenu, DK_MENU_ITEM* pItem)
{
    const int v = DkMenu_GetItemValue(pMenu, CONTROLS_ID_CONTROLLER);
    const int k = DkMenu_GetItemValue(pMenu, CONTROLS_ID_KIND);
    int nNumber = 0;
    // The keyboard entry stores the player's own keyboard number, 0 or 1.
    if (v <= 0)
    {
        nNumber = gChain.nPlayer == 1 ? 1 : 0;
        gChain.nKind = CONTROLS_KIND_KEYBOARD;
    }
    else
    {
        // Joystick entry v is controller v + 1, so entry 1 is controller 2, just past the two
        // keyboards.
        nNumber = v + 1;
        switch (k)
        {
            case 0:
                gChain.nKind = CONTROLS_KIND_DIGITAL;
                break;
            case 1:
                gChain.nKind = CONTROLS_KIND_ANALOGUE;
                break;
            case 2:
                gChain.nKind = CONTROLS_KIND_ANALOGUE_2;
                break;
            // An unexpected kind value falls back to the keyboard kind with controller number 0.
            default:
                nNumber = 0;
                gChain.nKind = CONTROLS_KIND_KEYBOARD;
                break;
        }
    }
    nNumber = std::min(nNumber, kControllerSlots - 1);
    GameInfo_Put16(Player().aController, static_cast<uint16_t>(nNumber));
    DkSetControllerType(nNumber, gChain.nKind);
    gChain.boAnalogueChosen = IsAnalogue(gChain.nKind);
    // The kind itself reaches the record only when the chain is confirmed at its end.
    DK_MENU* pNext = gChain.boAnalogueChosen ? &gControllerOptionsMenu : &gRedefineKeysMenu;
    if (pItem != nullptr)
        pItem->pSubmenu = pNext;
    // The key page's parent is set to match the route, so going back from it returns to the
    // options page after an analogue choice and to this page otherwise.
    DkMenu_SetParent(&gRedefineKeysMenu, gChain.boAnalogueChosen ? &gControllerOptionsMenu : pMenu);
    gChain.nPage = gChain.boAnalogueChosen ? CONTROLS_PAGE_OPTIONS : CONTROLS_PAGE_KEYS;
}

void ControllerMenu_Calibrate(DK_MENU* /*pMenu*/, DK_MENU_ITEM* /*pItem*/)
{
    DkRunJoystickControlPanel();
}

void ControllerMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack)
{
    StartSlideOut(pMenu);
    // Going back only slides the panel out and leaves the option bits alone.
    if (uGoingBack)
        return;
    // Digital controllers have no analogue axes and no force feedback.
    if (gChain.nKind == CONTROLS_KIND_DIGITAL || gChain.nKind == CONTROLS_KIND_KEYBOARD)
        Player().uControllerOptions &= static_cast<uint8_t>(
            ~(CONTROLS_OPTION_STEERING_AXIS | CONTROLS_OPTION_ACCELERATOR_AXIS |
              CONTROLS_OPTION_BRAKE_AXIS | CONTROLS_OPTION_FORCE_FEEDBACK));
    // Moves the current item off any that has become disabled or hidden.
    AdvanceToEnabled(pMenu);
}

// --- The options page

DK_MENU* ControllerOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning)
{
    ControllerMenus_StartSlideIn(pMenu);
    SetLayout(Frontend_Fraction(0.06), Frontend_Fraction(0.07), Frontend_Fraction(0.03));
    gChain.nPage = CONTROLS_PAGE_OPTIONS;
    // A first entry loads the items from the player's option bits; returning keeps the values as
    // left.
    if (!uReturning)
    {
        uint8_t& uOptions = Player().uControllerOptions;
        // Analogue steering is switched on at every entry.
        uOptions |= CONTROLS_OPTION_STEERING_AXIS;
        auto set = [pMenu](int nId, int nValue)
        {
            if (DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, nId))
                pItem->nValue = nValue;
        };
        set(CONTROLS_ID_STEERING, 1);
        set(CONTROLS_ID_ACCELERATOR, (uOptions & CONTROLS_OPTION_ACCELERATOR_AXIS) ? 1 : 0);
        set(CONTROLS_ID_BRAKE, (uOptions & CONTROLS_OPTION_BRAKE_AXIS) ? 1 : 0);
        set(CONTROLS_ID_FORCE_FEEDBACK, (uOptions & CONTROLS_OPTION_FORCE_FEEDBACK) ? 1 : 0);
        AdvanceToEnabled(pMenu);
        // Without a force-feedback device the item is disabled and set to off, so leaving the page
        // clears the feedback bit.
        const BOOL boFeedback = DkIsForceFeedbackPresent();
        DkMenu_SetItemEnabled(pMenu, CONTROLS_ID_FORCE_FEEDBACK, boFeedback ? 1 : 0);
        if (!boFeedback)
            set(CONTROLS_ID_FORCE_FEEDBACK, 0);
    }
    gChain.boCaptureActive = false;
    return pMenu;
}

// The item values go into gChain and the player's option bits whichever way the page is left; the
// key page then reads gChain's axis flags.
void ControllerOptionsMenu_Leave(DK_MENU* pMenu, uint8_t /*uGoingBack*/)
{
    StartSlideOut(pMenu);
    gChain.boSteeringAxis = DkMenu_GetItemValue(pMenu, CONTROLS_ID_STEERING) != 0;
    gChain.boAcceleratorAxis = DkMenu_GetItemValue(pMenu, CONTROLS_ID_ACCELERATOR) != 0;
    gChain.boBrakeAxis = DkMenu_GetItemValue(pMenu, CONTROLS_ID_BRAKE) != 0;
    gChain.boForceFeedback = DkMenu_GetItemValue(pMenu, CONTROLS_ID_FORCE_FEEDBACK) != 0;
    uint8_t& uOptions = Player().uControllerOptions;
    PanelPage_SetBits(uOptions, CONTROLS_OPTION_STEERING_AXIS, gChain.boSteeringAxis);
    PanelPage_SetBits(uOptions, CONTROLS_OPTION_ACCELERATOR_AXIS, gChain.boAcceleratorAxis);
    PanelPage_SetBits(uOptions, CONTROLS_OPTION_BRAKE_AXIS, gChain.boBrakeAxis);
    PanelPage_SetBits(uOptions, CONTROLS_OPTION_FORCE_FEEDBACK, gChain.boForceFeedback);
}

// --- The key page

DK_MENU* RedefineKeysMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning)
{
    ControllerMenus_StartSlideIn(pMenu);
    SetLayout(Frontend_Fraction(0.45), Frontend_Fraction(0.05), Frontend_Fraction(0.016));
    gChain.nPage = CONTROLS_PAGE_KEYS;
    if (uReturning)
    {
        gChain.boCaptureActive = false;
        return pMenu;
    }
    const bool boKeyboard = gChain.nKind == CONTROLS_KIND_KEYBOARD;
    const int nController = PlayerController();
    // The button count limits which function codes the controller can keep when its bindings are
    // loaded.
    gChain.nButtonCount = boKeyboard ? kKeyboardButtons : DkGetControllerButtonCount(nController);
    // Without an analogue kind no axis is analogue, so every control needs a key or a button.
    if (!gChain.boAnalogueChosen)
        gChain.boSteeringAxis = gChain.boAcceleratorAxis = gChain.boBrakeAxis = false;

    // Item 4's label is picked from two unlock bits, and the first of them takes precedence.
    int nLabel = kTextControl4;
    if (pGameInfo->aUnlockBits[3] & 0x08) // byte 46
        nLabel = kTextControl4Accelerate;
    else if (pGameInfo->aUnlockBits[1] & 0x40) // byte 44
        nLabel = kTextControl4Special;
    if (DK_MENU_ITEM* pItem = DkMenu_GetItem(pMenu, 4))
    {
        pItem->nTextId = nLabel;
        pItem->pszText = DkGetText(nLabel);
    }

    // A control on an analogue pedal axis cannot be rebound, so items 2 and 3 are disabled when
    // the accelerator or brake axis is on.
    DkMenu_SetItemEnabled(pMenu, 2, gChain.boAcceleratorAxis ? 0 : 1);
    DkMenu_SetItemEnabled(pMenu, 3, gChain.boBrakeAxis ? 0 : 1);
    DkMenu_SetItemEnabled(pMenu, CONTROLS_HIDDEN_ITEM, 0);
    DkMenu_SetItemDisplayed(pMenu, CONTROLS_HIDDEN_ITEM, 0);
    // Items 0 and 1 are shown and enabled only for a keyboard.
    for (int nSteer = 0; nSteer < 2; ++nSteer)
    {
        DkMenu_SetItemEnabled(pMenu, nSteer, boKeyboard ? 1 : 0);
        DkMenu_SetItemDisplayed(pMenu, nSteer, boKeyboard ? 1 : 0);
    }

    // The bindings from the first record kept for this kind: the player's own, the controller's
    // settings, or the defaults.
    std::fill(std::begin(gChain.anKeys), std::end(gChain.anKeys), 0);
    const PlayerInfo& player = Player();
    const uint8_t* pSettings = pGameInfo->aControllers[nController].aBytes;
    // A controller's settings block mirrors the player's record from uControllerOptions onward, so
    // an offset within PlayerInfo minus kFrom finds the same field in the block.
    constexpr int kFrom = offsetof(PlayerInfo, uControllerOptions);
    // The player's own bindings are used only when they were stored for the kind chosen now.
    const bool boOwnRecord = PlayerKind() == gChain.nKind;
    if (boOwnRecord)
        TakeBindings(player.aFunctionBits[0], player.aKeys[0]);
    else if (static_cast<int32_t>(GameInfo_Get32(pSettings + offsetof(PlayerInfo, aControllerType) -
                                                 kFrom)) == gChain.nKind)
        TakeBindings(pSettings + offsetof(PlayerInfo, aFunctionBits) - kFrom,
                     pSettings + offsetof(PlayerInfo, aKeys) - kFrom);
    else
    {
        if (boKeyboard)
        {
            // Both keyboards are reset to their default keys before the key for each default code
            // is read back for this player.
            Controls_SetDefaultKeys(0);
            Controls_SetDefaultKeys(1);
            for (int n = 0; n < PLAYER_CONTROLS; ++n)
                gChain.anKeys[n] = DkGetKeyboardKey(kDefaultCodes[n], gChain.nPlayer == 1 ? 1 : 0);
        }
        std::copy(std::begin(kDefaultCodes), std::end(kDefaultCodes), gChain.auCodes);
    }

    // A control on a button the controller does not have falls back to a key.
    for (int n = 0; n < PLAYER_CONTROLS; ++n)
        if (Controls_BitLength(gChain.auCodes[n]) > gChain.nButtonCount + 4)
        {
            // The dropped control gets the player's stored key when its own record was loaded,
            // otherwise the keyboard key for that code.
            gChain.anKeys[n] =
                boOwnRecord ? StoredKey(player, n)
                            : DkGetKeyboardKey(gChain.auCodes[n], gChain.nPlayer == 1 ? 1 : 0);
            gChain.auCodes[n] = 0;
        }
    // An analogue pedal leaves its direction of the Y axis to no other control.
    for (int n = 4; n < PLAYER_CONTROLS; ++n)
    {
        if (gChain.boAcceleratorAxis && gChain.auCodes[n] == kYAxisUp)
            gChain.auCodes[n] = 0;
        if (gChain.boBrakeAxis && gChain.auCodes[n] == kYAxisDown)
            gChain.auCodes[n] = 0;
    }
    AdvanceToEnabled(pMenu);
    gChain.boCaptureActive = false;
    return pMenu;
}

void RedefineKeysMenu_StartCapture(DK_MENU* pMenu, DK_MENU_ITEM* pItem)
{
    gChain.nSavedPage = gChain.nPage;
    gnKeyPressed = 0;
    gChain.nPage = CONTROLS_PAGE_CAPTURE;
    KeysOff(pMenu);
    gChain.boCaptureActive = true;
    // The item's id names the control to capture, clamped into the control range; with no item,
    // control 0 is captured.
    gChain.nRedefining = pItem != nullptr ? std::clamp(pItem->nId, 0, PLAYER_CONTROLS - 1) : 0;
    // Polls every controller once as the capture starts.
    DkReadAllControllers();
}

void RedefineKeys_Capture(DK_MENU* pMenu)
{
    // The last key the input reported; StartCapture clears it to 0.
    const int c = gnKeyPressed.load();
    // The key that began the capture never counts: first comes a tick that reads no key with
    // none held (a key still held would come back with the repeat).
    if (!gChain.boReleaseLatch)
    {
        if (c == 0 && DkGetPressedKey(nullptr) <= 0)
            gChain.boReleaseLatch = true;
        return;
    }
    // The control being captured is the current item: the menu's keys are off meanwhile.
    const DK_MENU_ITEM* pCurrent =
        pMenu->nCurrentItem >= 0 && pMenu->nCurrentItem < pMenu->nItemCount
            ? &pMenu->aItems[pMenu->nCurrentItem]
            : nullptr;
    const int s = pCurrent != nullptr ? std::clamp(pCurrent->nId, 0, PLAYER_CONTROLS - 1) : 0;
    // The keyboard path binds the current item's control (s), and the joystick path the control
    // named at StartCapture (r).
    const int r = std::clamp(gChain.nRedefining, 0, PLAYER_CONTROLS - 1);
    // Ends the capture: the menu keys come back on and the page saved by StartCapture returns.
    auto back = [pMenu]()
    {
        gChain.boCaptureActive = false;
        KeysOn(pMenu);
        gChain.nPage = gChain.nSavedPage;
    };

    if (gChain.nKind == CONTROLS_KIND_KEYBOARD)
    {
        // On a keyboard only a key can end the capture.
        if (c == 0)
            return;
        // A key another control has goes to that control in exchange.
        const int32_t nPrevious = gChain.anKeys[s];
        // Swap example: control 5 has key A and control 2 has key B; pressing A while capturing
        // control 2 gives control 5 key B and control 2 key A.
        for (int32_t& nKey : gChain.anKeys)
            if (nKey == c)
                nKey = nPrevious;
        gChain.anKeys[s] = c;
        // The latch is cleared so the next capture waits for a release again.
        gChain.boReleaseLatch = false;
        back();
        return;
    }

    if (c != 0)
    {
        bool boChecked = false;
        // Every control already using the key loses it; the other player's key is checked just
        // once, at the first control whose key differs.
        for (int n = 0; n < PLAYER_CONTROLS; ++n)
        {
            if (gChain.anKeys[n] == c)
                gChain.anKeys[n] = 0;
            else if (!boChecked)
            {
                boChecked = true;
                // The other player's key for this control stays the other player's.
                if (c == StoredKey(OtherPlayer(), s))
                    return;
            }
        }
        gChain.anKeys[r] = c;
        // A key bound on a joystick replaces the control's code; RedefineKeysMenu_Confirm gives it
        // a free code later.
        gChain.auCodes[r] = 0;
        gChain.boReleaseLatch = false;
        back();
    }

    // A button or a direction of the Y axis held alone; the X axis is never bound.
    const DK_CONTROLLER* pController = DkGetController(PlayerController());
    const uint32_t uHeld = pController != nullptr ? (pController->uHeld & 0xFFFF) : 0;
    // Exactly one bit must be held: 0x30 & 0x2F = 0x20 is not zero, so two buttons held together
    // are refused, like nothing held or any X-axis bit.
    if ((uHeld & kXAxisBits) || uHeld == 0 || (uHeld & (uHeld - 1)) != 0)
        return;
    // Only the first other control with the same code loses it, so a code stays unique among the
    // controls.
    for (int n = 0; n < PLAYER_CONTROLS; ++n)
        if (n != r && gChain.auCodes[n] == uHeld)
        {
            gChain.auCodes[n] = 0;
            break;
        }
    gChain.auCodes[r] = static_cast<uint16_t>(uHeld);
    // A button binding clears the control's key.
    gChain.anKeys[r] = 0;
    back();
}

bool RedefineKeys_FormatValue(int nControl, bool boCapturing, char* pszOut, size_t uSize)
{
    // false tells RedefineKeysMenu_Draw to skip the line; an empty string with true draws a line
    // with no value.
    if (pszOut == nullptr || uSize == 0 || nControl < 0 || nControl >= PLAYER_CONTROLS)
        return false;
    pszOut[0] = '\0';
    if (boCapturing)
    {
        std::snprintf(pszOut, uSize, "%s", DkGetText(kTextPressKey));
        return true;
    }
    const int32_t nKey = gChain.anKeys[nControl];
    // On a keyboard, or when a key is set, the key's name is shown, even if it is empty.
    if (gChain.nKind == CONTROLS_KIND_KEYBOARD || nKey != 0)
    {
        std::snprintf(pszOut, uSize, "%s", KeyName(nKey));
        return true;
    }
    const uint16_t uCode = gChain.auCodes[nControl];
    if (uCode == 0)
        return true;
    if (uCode == 0x1 || uCode == 0x2)
        return false; // steering is on the X axis, which the page does not offer
    if (uCode == kYAxisUp)
        std::snprintf(pszOut, uSize, "%s", DkGetText(kTextYAxisUp));
    else if (uCode == kYAxisDown)
        std::snprintf(pszOut, uSize, "%s", DkGetText(kTextYAxisDown));
    else
    {
        int nButton = 0;
        // The button number counts right shifts until the code reaches 8: 0x10 gives button 1 and
        // 0x100 gives button 5, with at most 13 shifts.
        for (uint32_t u = uCode; u > 8 && nButton < 13; u >>= 1)
            ++nButton;
        std::snprintf(pszOut, uSize, "%s %d", DkGetText(kTextButton), nButton);
    }
    return true;
}

uint16_t RedefineKeys_FindFreeCode(void)
{
    for (uint16_t uCode : kFreeCodes)
    {
        // The Y-axis directions are offered only to controllers with fewer than 6 buttons.
        if ((uCode == kYAxisUp || uCode == kYAxisDown) && gChain.nButtonCount >= 6)
            continue;
        // The first candidate that no control uses; RedefineKeysMenu_Confirm fills unbound
        // controls one at a time, so each of them gets a different candidate until the list runs
        // out.
        if (std::find(std::begin(gChain.auCodes), std::end(gChain.auCodes), uCode) ==
            std::end(gChain.auCodes))
            return uCode;
    }
    return kLastResortCode;
}

int Controls_BitLength(uint32_t uValue)
{
    // The position of the highest set bit within the low 16 bits: 0x100 gives 9 and 0 gives 0.
    int n = 0;
    for (uValue &= 0xFFFF; uValue != 0; uValue >>= 1)
        ++n;
    return n;
}

void RedefineKeysMenu_Confirm(DK_MENU* pMenu, DK_MENU_ITEM* pItem)
{
    PlayerInfo& player = Player();
    for (int n = 0; n < PLAYER_CONTROLS; ++n)
    {
        // Unbound controls get a free code, so every stored control has a function code.
        if (gChain.auCodes[n] == 0)
            gChain.auCodes[n] = RedefineKeys_FindFreeCode();
        const int32_t nKey = gChain.anKeys[n];
        GameInfo_Put32(player.aKeys[n], static_cast<uint32_t>(nKey));
        // Only values in the one-byte key range are handed to the keyboard redefinition.
        if (IsKeyCode(nKey))
            DkRedefineKeyboardKey(gChain.nPlayer == 1 ? 1 : 0, gChain.auCodes[n], nKey);
    }
    for (int n = 0; n < PLAYER_CONTROLS; ++n)
        GameInfo_Put16(player.aFunctionBits[n], gChain.auCodes[n]);
    GameInfo_Put32(player.aControllerType, static_cast<uint32_t>(gChain.nKind));
    // The whole settings block is copied to the controller's own settings, so its record can match
    // the kind when the key page next loads bindings for a different player record.
    constexpr size_t kFrom = offsetof(PlayerInfo, uControllerOptions);
    static_assert(sizeof(ControllerSettings) == offsetof(PlayerInfo, aSetup) - kFrom);
    std::memcpy(pGameInfo->aControllers[PlayerController()].aBytes,
                reinterpret_cast<const uint8_t*>(&player) + kFrom, sizeof(ControllerSettings));
    // Both routes lead back to the game options.
    if (pItem != nullptr && pMenu->pParent != nullptr)
        pItem->pSubmenu = pMenu->pParent->pParent;
}

void RedefineKeysMenu_Leave(DK_MENU* pMenu, uint8_t /*uGoingBack*/)
{
    // Confirming or going back both only slide the panel out; the bindings are written by
    // RedefineKeysMenu_Confirm alone.
    StartSlideOut(pMenu);
}

// --- Drawing

void ControllerMenu_Draw(DK_MENU* pMenu)
{
    // Nothing is drawn without the 2D display or a menu.
    if (d2d == nullptr || pMenu == nullptr)
        return;
    PanelPage lines = StartPage(pMenu);
    const int32_t xColumn = Frontend_Fraction(0.39);
    for (int n = 0; n < pMenu->nItemCount; ++n)
    {
        const DK_MENU_ITEM& item = pMenu->aItems[n];
        if (!item.uDisplayed)
            continue;
        const bool boCurrent = n == pMenu->nCurrentItem;
        const int nFont = boCurrent ? FONT_RED_DY : FONT_BLUE_DY;
        const uint8_t* pColour = item.uEnabled ? kWhite : kGrey;
        // Label returns the height the line takes, which Next uses to move down to the next line.
        const int nBelow = lines.Label(gChain.xTextColumn, item, boCurrent, nFont, pColour);
        if (item.nId == CONTROLS_ID_CONTROLLER || item.nId == CONTROLS_ID_KIND)
        {
            char szValue[64] = "";
            if (item.nId == CONTROLS_ID_CONTROLLER)
            {
                // Entry 0 shows the keyboard text and entry n shows the joystick text followed by
                // n.
                if (item.nValue == 0)
                    std::snprintf(szValue, sizeof szValue, "%s",
                                  DkGetText(kTextControllerKeyboard));
                else
                    std::snprintf(szValue, sizeof szValue, "%s %d",
                                  DkGetText(kTextControllerJoystick), item.nValue);
            }
            else if (item.nValue >= 0 && item.nValue < 3)
                std::snprintf(szValue, sizeof szValue, "%s", DkGetText(kTextKinds[item.nValue]));
            lines.Value(xColumn, xColumn + Frontend_Fraction(0.031), Frontend_Fraction(0.37),
                        xColumn + Frontend_Fraction(0.408), szValue, item.uEnabled != 0, nFont);
        }
        lines.Next(nBelow);
    }
}

void ControllerOptionsMenu_Draw(DK_MENU* pMenu)
{
    if (d2d == nullptr || pMenu == nullptr)
        return;
    PanelPage lines = StartPage(pMenu);
    for (int n = 0; n < pMenu->nItemCount; ++n)
    {
        const DK_MENU_ITEM& item = pMenu->aItems[n];
        if (!item.uDisplayed)
            continue;
        const bool boCurrent = n == pMenu->nCurrentItem;
        // Red for the current item, blue for an enabled one, grey for a disabled one.
        const int nFont = boCurrent ? FONT_RED_DY : (item.uEnabled ? FONT_BLUE_DY : FONT_GREY_DY);
        const int nBelow = lines.Label(gChain.xTextColumn, item, boCurrent, nFont, kWhite);
        if (PanelPage_HasValues(item))
        {
            const bool boOn = item.nValue != 0;
            // Force feedback has its own on and off texts; the other options use the general ones.
            const int nText = item.nId == CONTROLS_ID_FORCE_FEEDBACK
                                  ? (boOn ? kTextFeedbackOn : kTextFeedbackOff)
                                  : (boOn ? kTextOn : kTextOff);
            lines.Value(Frontend_Fraction(0.45), Frontend_Fraction(0.481), Frontend_Fraction(0.232),
                        Frontend_Fraction(0.72), DkGetText(nText), item.uEnabled != 0, nFont);
        }
        lines.Next(nBelow);
    }
}

void RedefineKeysMenu_Draw(DK_MENU* pMenu)
{
    if (d2d == nullptr || pMenu == nullptr)
        return;
    PanelPage lines = StartPage(pMenu);
    // The last item is the done button, drawn after the control lines.
    const int nLast = pMenu->nItemCount - 1;
    for (int n = 0; n < nLast; ++n)
    {
        const DK_MENU_ITEM& item = pMenu->aItems[n];
        const int nControl = item.nId;
        // Lines are skipped when hidden, when their id is outside the control range, or when the
        // control sits on an analogue pedal axis.
        if (!item.uDisplayed || nControl < 0 || nControl >= PLAYER_CONTROLS ||
            (nControl == 2 && gChain.boAcceleratorAxis) || (nControl == 3 && gChain.boBrakeAxis))
            continue;
        const bool boCurrent = n == pMenu->nCurrentItem;
        char szValue[64];
        // The press-key prompt replaces the value only on the current line while a capture runs;
        // X-axis codes skip the line.
        if (!RedefineKeys_FormatValue(nControl, boCurrent && gChain.nPage == CONTROLS_PAGE_CAPTURE,
                                      szValue, sizeof szValue))
            continue;
        const int nFont = boCurrent ? FONT_RED_DY : (item.uEnabled ? FONT_BLUE_DY : FONT_GREY_DY);
        // The value is printed left-aligned just right of the column and the label right-aligned
        // against it, so the two meet at the column.
        lines.Print(gChain.xTextColumn + Frontend_Fraction(0.035), szValue, nFont, kWhite,
                    PANEL_LEFT_TOP);
        const int nBelow =
            lines.Print(gChain.xTextColumn, item.pszText != nullptr ? item.pszText : "", nFont,
                        kWhite, PANEL_RIGHT_TOP);
        lines.Next(nBelow);
    }
    if (nLast >= 0)
    {
        const DK_MENU_ITEM& item = pMenu->aItems[nLast];
        const bool boCurrent = nLast == pMenu->nCurrentItem;
        // The done button is drawn at the column with the item's text beside it.
        Frontend_DrawDoneButton(lines.X(gChain.xTextColumn), lines.Y(), boCurrent ? TRUE : FALSE);
        lines.Print(gChain.xTextColumn, item.pszText != nullptr ? item.pszText : "",
                    boCurrent ? FONT_RED_DY : FONT_BLUE_DY, kWhite, PANEL_LEFT_TOP);
    }
}

// --- Test hooks

ControlsChain& ControlsChain_GetForTests(void)
{
    return gChain;
}

void ControlsChain_ResetForTests(void)
{
    // The running wipe is stopped before the state holding it is replaced with fresh values.
    DkStopWipe(&gChain.uSlideWipe);
    gChain = ControlsChain{};
}
