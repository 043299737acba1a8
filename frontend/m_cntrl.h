// The controller chain of the options: each local player picks a keyboard or an attached
// joystick and its kind, the analogue axes and force feedback of an analogue one, then binds
// the car's eight controls to keys or buttons. Three menus share one handler, one exit, one
// panel slide and the working values below; the bindings reach the player's record, the
// keyboard controller and the controller settings table only when the last page is confirmed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/common/dk_menu.h"
#include "game/data/gameinfo.h"

// The pages of the chain.
enum ControlsPageNumber
{
    CONTROLS_PAGE_SELECT = 1,
    CONTROLS_PAGE_OPTIONS = 2,
    CONTROLS_PAGE_KEYS = 3,
    CONTROLS_PAGE_CAPTURE = 4,
};

// Controller kinds as the controller records type them.
enum ControlsKindNumber
{
    CONTROLS_KIND_DIGITAL = 0,
    CONTROLS_KIND_KEYBOARD = 1,
    CONTROLS_KIND_ANALOGUE = 2,
    CONTROLS_KIND_ANALOGUE_2 = 4,
};

// The player record's controller option bits.
#define CONTROLS_OPTION_BRAKE_AXIS 0x01
#define CONTROLS_OPTION_ACCELERATOR_AXIS 0x02
#define CONTROLS_OPTION_STEERING_AXIS 0x04
#define CONTROLS_OPTION_FORCE_FEEDBACK 0x08

// Item ids of the three menus.
#define CONTROLS_ID_CONTROLLER 18
#define CONTROLS_ID_KIND 19
#define CONTROLS_ID_STEERING 27
#define CONTROLS_ID_ACCELERATOR 29
#define CONTROLS_ID_BRAKE 28
#define CONTROLS_ID_FORCE_FEEDBACK 3
#define CONTROLS_ID_KEYS_CONTINUE 9
// Controls 0-7 are the key page's items of those ids; item 8 is never shown.
#define CONTROLS_HIDDEN_ITEM 8

// The chain's working values, shared by the three menus.
struct ControlsChain
{
    int nPlayer;           // the player being set up: 0 or 1
    int nKind;             // 0, 1, 2 or 4, chosen on the first page
    bool boAnalogueChosen; // the kind is 2 or 4
    int nPage;             // ControlsPageNumber
    bool boCaptureActive;  // a key is being captured
    bool boSteeringAxis;   // the analogue flags, from the options page
    bool boAcceleratorAxis;
    bool boBrakeAxis;
    bool boForceFeedback;
    uint16_t auCodes[PLAYER_CONTROLS]; // function bits being edited; 0 none
    int32_t anKeys[PLAYER_CONTROLS];   // keyboard keys being edited; 0 none
    int nButtonCount;                  // 12 for a keyboard
    int nRedefining;                   // the control being captured
    int nSavedPage;                    // the page a capture returns to
    bool boReleaseLatch;               // a capture has seen no key since it began
    int32_t xPanelX;                   // the panel's position, 16.16 of the screen's width
    uint8_t uSlideWipe;
    int nSettleTicks;
    bool boSettled;
    int32_t xTextColumn; // the page's layout, 16.16
    int32_t xFirstLine;
    int32_t xLineGap;
};

// The game options' two controller items: which player the chain sets up.
void GameOptionsMenu_PickPlayer(DK_MENU* pMenu, DK_MENU_ITEM* pItem);

DK_MENU* ControllerMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
DK_MENU* ControllerOptionsMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
DK_MENU* RedefineKeysMenu_Initialise(DK_MENU* pMenu, uint8_t uReturning);
// The three menus' handler, every menu tick.
void ControllerMenus_Handler(DK_MENU* pMenu);
void ControllerMenus_Exit(DK_MENU* pMenu);
void ControllerMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void ControllerOptionsMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void RedefineKeysMenu_Leave(DK_MENU* pMenu, uint8_t uGoingBack);
void ControllerMenu_Draw(DK_MENU* pMenu);
void ControllerOptionsMenu_Draw(DK_MENU* pMenu);
void RedefineKeysMenu_Draw(DK_MENU* pMenu);

// Item actions.
void ControllerMenu_Confirm(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
void ControllerMenu_Calibrate(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
void RedefineKeysMenu_StartCapture(DK_MENU* pMenu, DK_MENU_ITEM* pItem);
void RedefineKeysMenu_Confirm(DK_MENU* pMenu, DK_MENU_ITEM* pItem);

// The panel's slide in from the left.
void ControllerMenus_StartSlideIn(DK_MENU* pMenu);
void ControllerMenus_StepSlideIn(DK_MENU* pMenu);

// One tick of the key capture (page 4).
void RedefineKeys_Capture(DK_MENU* pMenu);
// What the key page shows for a control (the prompt while it is being captured); false when
// its line is left out.
bool RedefineKeys_FormatValue(int nControl, bool boCapturing, char* pszOut, size_t uSize);
// A function bit no control has, for a control left unbound.
uint16_t RedefineKeys_FindFreeCode(void);
// The bits up to and including the highest set bit (0 for 0).
int Controls_BitLength(uint32_t uValue);

// Test hooks: the working values, and the chain as the program starts.
ControlsChain& ControlsChain_GetForTests(void);
void ControlsChain_ResetForTests(void);
