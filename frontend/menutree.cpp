/*
 * Builds every front-end menu once per build and keeps the menus' shared data. Each builder starts
 * a menu with Begin, adds its items with ids and callbacks, and ends it with FinishPlain,
 * FinishPanel, FinishChain or direct framework calls; submenu targets and back links tie the menus
 * into one tree. Frontend_BuildMenus runs the builders in a fixed order, then sets the language,
 * which resolves the texts of every menu in kMenus, and enters the main menu. kMenus pairs each
 * menu with a name and is searched by Place, Frontend_SetLanguage, Frontend_GetMenuName and
 * Frontend_GetMenu. Frontend_DrawPlainMenu and Frontend_DrawMenuItemText draw menus that have no
 * screen of their own and tint item text by the item's state.
 */
#include "frontend/menutree.h"

#include <cstdio>
#include <string>

#include "engine/common/dk_text.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_dvice.h"
#include "engine/pc/display/dk_font.h"
#include "frontend/frontend.h"
#include "frontend/loadgame.h"
#include "frontend/m_cntrl.h"
#include "frontend/mainmenu.h"
#include "frontend/menusound.h"
#include "frontend/nameentry.h"
#include "frontend/netlink.h"
#include "frontend/netlobby.h"
#include "frontend/netwait.h"
#include "frontend/optmenus.h"
#include "frontend/optpanels.h"
#include "frontend/recview.h"
#include "frontend/screenwipe.h"
#include "frontend/sessionlist.h"
#include "frontend/setupmenus.h"
#include "frontend/stageselect.h"
#include "frontend/startup.h"
#include "game/data/gameinfo.h"
#include "game/hud/savegame.h"

// The menu objects live for the whole program and are rebuilt in place at each build; each one
// also appears once in kMenus, whose order gives Frontend_GetMenu its indices.
DK_MENU gMainMenu;
DK_MENU gLinkDeviceMenu;
DK_MENU gSessionListMenu;
DK_MENU gNetworkLobbyMenu;
DK_MENU gNetworkWaitMenu;
DK_MENU gOptionsMenu;
DK_MENU gGameOptionsMenu;
DK_MENU gGraphicsOptionsMenu;
DK_MENU gDetailOptionsMenu;
DK_MENU gDisplayOptionsMenu;
DK_MENU gSoundOptionsMenu;
DK_MENU gControllerMenu;
DK_MENU gControllerOptionsMenu;
DK_MENU gRedefineKeysMenu;
DK_MENU gRecordsMenu;
DK_MENU gRecordsTableMenuA;
DK_MENU gRecordsTableMenuB;
DK_MENU gRecordsTableMenuC;
DK_MENU gDifficultyMenu;
DK_MENU gChampionshipSetupMenu;
DK_MENU gChampionshipNameEntryMenu;
DK_MENU gRallySetupMenu;
DK_MENU gRallyNameEntryMenu;
DK_MENU gTimeTrialSetupMenu;
DK_MENU gTimeTrialNameEntryMenu;
DK_MENU gSelectYourStageMenu;
DK_MENU gLoadGameMenu;
DK_MENU gQuitMenu;
DK_MENU gRallySchoolMarkerMenu;
DK_MENU gStartMarkerMenu;

namespace
{

// A menu and the name Frontend_GetMenuName returns for it; the names are not always the variables'
// names (the load-game menu is "LoadGameSlotSelect").
struct NamedMenu
{
    DK_MENU* pMenu;
    const char* pszName;
};
// In build order.
constexpr NamedMenu kMenus[FRONTEND_MENU_COUNT] = {
    {&gMainMenu, "MainMenu"},
    {&gLinkDeviceMenu, "LinkDeviceMenu"},
    {&gSessionListMenu, "SessionListMenu"},
    {&gNetworkLobbyMenu, "NetworkLobbyMenu"},
    {&gNetworkWaitMenu, "NetworkWaitMenu"},
    {&gOptionsMenu, "OptionsMenu"},
    {&gGameOptionsMenu, "GameOptionsMenu"},
    {&gGraphicsOptionsMenu, "GraphicsOptionsMenu"},
    {&gDetailOptionsMenu, "DetailOptionsMenu"},
    {&gDisplayOptionsMenu, "DisplayOptionsMenu"},
    {&gSoundOptionsMenu, "SoundOptionsMenu"},
    {&gControllerMenu, "ControllerMenu"},
    {&gControllerOptionsMenu, "ControllerOptionsMenu"},
    {&gRedefineKeysMenu, "RedefineKeysMenu"},
    {&gRecordsMenu, "RecordsMenu"},
    {&gRecordsTableMenuA, "RecordsTableMenuA"},
    {&gRecordsTableMenuB, "RecordsTableMenuB"},
    {&gRecordsTableMenuC, "RecordsTableMenuC"},
    {&gDifficultyMenu, "DifficultyMenu"},
    {&gChampionshipSetupMenu, "ChampionshipSetupMenu"},
    {&gChampionshipNameEntryMenu, "ChampionshipNameEntryMenu"},
    {&gRallySetupMenu, "RallySetupMenu"},
    {&gRallyNameEntryMenu, "RallyNameEntryMenu"},
    {&gTimeTrialSetupMenu, "TimeTrialSetupMenu"},
    {&gTimeTrialNameEntryMenu, "TimeTrialNameEntryMenu"},
    {&gSelectYourStageMenu, "SelectYourStageMenu"},
    {&gLoadGameMenu, "LoadGameSlotSelect"},
    {&gQuitMenu, "QuitMenu"},
    {&gRallySchoolMarkerMenu, "RallySchoolMarker"},
    {&gStartMarkerMenu, "StartMarker"},
};

// Places on the backdrop, 16.16 fractions of the screen.
MenuPosition gMainPlace{0x8000, 0};
// Worked values: 0x8000 is half a screen, so gOptionsPlace sits about 0.03 of a screen across and
// half a screen up, gRallyPlace about 1.17 screens across and gChampionshipPlace about 1.3.
MenuPosition gOptionsPlace{0x851, -0x8000};
MenuPosition gRallyPlace{0x12B85, 0x8000};
MenuPosition gChampionshipPlace{0x14CCC, -0x8000};
// The load-game place is the only one left of the start, about 0.19 of a screen, and about 0.42 of
// a screen down.
MenuPosition gLoadGamePlace{-0x3147, 0x6BE7};
// The name entries of the rally and the time trial, the stage select and the network menus.
MenuPosition gNetworkPlace{0x1A666, 0x8000};
// Only the championship's name entry uses this place; the rally's and the time trial's name
// entries use gNetworkPlace.
MenuPosition gChampionshipNamePlace{0x1CCCC, -0x8000};
// Each menu keeps its own copy, as a word the owner may change.
MenuPosition gaPlaces[FRONTEND_MENU_COUNT];

// Colours, red, green, blue, alpha: W white, G grey, S the first standard colour.
constexpr uint8_t kWhite[4] = {255, 255, 255, 0};
constexpr uint8_t kGrey[4] = {64, 64, 64, 2};
constexpr uint8_t kStandard[4] = {255, 255, 255, 255};

// Text ids: kTextReturn labels the return items of the plain menus and the load-game menu, and
// kTextBack labels the panel and controller-chain menus' back or continue items and the stage
// select's OK item.
constexpr int kTextBack = 223;
constexpr int kTextReturn = 10;
// Bits of the record's language byte: the low three hold the language index, kLanguageChosen is
// set once the first build has picked a language, and kBackToMain is cleared at every build.
constexpr uint8_t kLanguageBits = 0x07;
constexpr uint8_t kLanguageChosen = 0x20;
constexpr uint8_t kBackToMain = 0x40;
// The low three bits of the game data's school selection, cleared at every build.
constexpr uint8_t kSchoolPageBits = 0x07;

// The marker menus' titles: their own text, not a language's.
char gszSchoolMarkerTitle[] = "RALLY SCHOOL";
char gszStartMarkerTitle[] = "START";

// The slot items' labels of the load-game menu.
char gaszSlotLabels[SAVE_SLOTS][8];

// Indexes the shared font table directly, with no range check; callers pass only FrontendFont
// values.
DK_FONT* Font(FrontendFont eFont)
{
    return gapFrontendFonts[eFont];
}

// The font sets F1 to F5 and the colour sets C1 to C4, each in the order title, normal item,
// selected item, disabled item.
enum FontSet
{
    // Each name indexes one row of kFontSets.
    F1,
    F2,
    F3,
    F4,
    F5
};
// Every row keeps FONT_TITLE for the title; in F5 the three item states share one font, so
// selection shows no font change, and F4 draws disabled items like normal ones.
constexpr FrontendFont kFontSets[5][4] = {
    {FONT_TITLE, FONT_OPTIONS, FONT_OP_RED, FONT_OPT_GREY},
    {FONT_TITLE, FONT_RED_DY, FONT_BLUE_DY, FONT_GREY_DY},
    {FONT_TITLE, FONT_BLUE_DY, FONT_RED_DY, FONT_GREY_DY},
    {FONT_TITLE, FONT_BLUETIT, FONT_WHITTIT, FONT_BLUETIT},
    {FONT_TITLE, FONT_WHITTIT, FONT_WHITTIT, FONT_WHITTIT},
};
// Each name indexes one row of kColourSets.
enum ColourSet
{
    C1,
    C2,
    C3,
    C4
};
// C1 greys disabled items, C2 leaves every state white, C3 gives normal and selected items the
// standard colour and C4 gives it to disabled items as well.
constexpr const uint8_t* kColourSets[4][4] = {
    {kWhite, kWhite, kWhite, kGrey},
    {kWhite, kWhite, kWhite, kWhite},
    {kWhite, kStandard, kStandard, kWhite},
    {kWhite, kStandard, kStandard, kStandard},
};

// Sets both tables from one font set and one colour set, passing each row's four entries in the
// framework's order: title, normal, selected, disabled.
void Looks(DK_MENU* pMenu, FontSet eFonts, ColourSet eColours)
{
    const FrontendFont* aFonts = kFontSets[eFonts];
    DkMenu_SetFonts(pMenu, Font(aFonts[0]), Font(aFonts[1]), Font(aFonts[2]), Font(aFonts[3]));
    const uint8_t* const* aColours = kColourSets[eColours];
    DkMenu_SetColours(pMenu, aColours[0], aColours[1], aColours[2], aColours[3]);
}

// The place of menu n of the build order, or none.
int32_t* Place(DK_MENU* pMenu, const MenuPosition& place)
{
    // A linear search of kMenus: the menu's slot in gaPlaces is overwritten with the given place,
    // so any change the owner made to its copy is lost at the next build, and the framework gets
    // the address of that slot's first word.
    for (int n = 0; n < FRONTEND_MENU_COUNT; ++n)
        if (kMenus[n].pMenu == pMenu)
        {
            gaPlaces[n] = place;
            return &gaPlaces[n].xX;
        }
    // A menu missing from kMenus gets no place.
    return nullptr;
}

// A menu's start: title text id (-1 none), place, back link, item sounds.
DK_MENU* Begin(DK_MENU* pMenu, int nTitle, const MenuPosition& place, DK_MENU* pBack,
               const DK_MENU_FEEDBACK* pSounds)
{
    // The text pointer is left null, so the title comes from the text id; the item sounds' table
    // is passed by address.
    return DkMenu_Init(pMenu, nullptr, nTitle, Place(pMenu, place), pBack, pSounds);
}

// The end of a menu whose own screen is still to come: it shows its title and items in its
// fonts and colours.
void FinishPlain(DK_MENU* pMenu, FontSet eFonts, ColourSet eColours)
{
    // Only a draw callback: such a menu has no entry, tick, leave or exit of its own, and its wrap
    // setting is left as the framework has it.
    DkMenu_SetCallbacks(pMenu, nullptr, nullptr, Frontend_DrawPlainMenu, nullptr, nullptr);
    Looks(pMenu, eFonts, eColours);
    DkMenu_Finish(pMenu);
}

// The end of a panel menu of the options: its own entry and tick, the panels' drawing, leaving
// and exit, and the panel menus' looks.
void FinishPanel(DK_MENU* pMenu, DK_MENU_INIT_FN pfnInitialise, DK_MENU_FN pfnHandler)
{
    // The options' panel menus share the draw, leave and exit callbacks and differ only in their
    // entry and tick.
    DkMenu_SetCallbacks(pMenu, pfnInitialise, pfnHandler, OptionMenus_Draw, OptionMenus_Leave,
                        OptionMenus_Exit);
    Looks(pMenu, F2, C2);
    DkMenu_SetWrap(pMenu, 1);
    DkMenu_Finish(pMenu);
}

// The end of a menu of the controller chain: its own callbacks, the chain's handler and exit,
// and the looks of the panel menus. Escape stays off: the chain is left by its continue items.
void FinishChain(DK_MENU* pMenu, DK_MENU_INIT_FN pfnInitialise, DK_MENU_FN pfnDraw,
                 DK_MENU_LEAVE_FN pfnLeave)
{
    // The controller, controller-options and redefine-keys menus share the handler and exit and
    // differ in entry, draw and leave.
    DkMenu_SetCallbacks(pMenu, pfnInitialise, ControllerMenus_Handler, pfnDraw, pfnLeave,
                        ControllerMenus_Exit);
    Looks(pMenu, F2, C2);
    DkMenu_SetWrap(pMenu, 1);
    DkMenu_Finish(pMenu);
}

// Reads a raw byte of the game-info record at a byte offset, so the offsets used below depend on
// the record's layout.
uint8_t Byte(int nOffset)
{
    return reinterpret_cast<const uint8_t*>(pGameInfo)[nOffset];
}

// Example: Bits(16, 3, 2) with byte 16 at 0x18 gives (0x18 >> 3) & 3 = 3.
int32_t Bits(int nOffset, int nShift, int nCount)
{
    return (Byte(nOffset) >> nShift) & ((1 << nCount) - 1);
}

// Adds a range item of nCount values starting at nValue and gives the item just added the id nId;
// uWraps is 0 unless given.
void Range(DK_MENU* pMenu, int nText, int32_t nCount, int32_t nValue, int32_t nId,
           uint8_t uWraps = 0)
{
    DkMenu_AddRangeItem(pMenu, nullptr, nText, nCount, nValue, uWraps, nullptr);
    DkMenu_SetItemId(pMenu, nullptr, nullptr, nId);
}

// Any nonzero nOn makes the toggle start on.
void Toggle(DK_MENU* pMenu, int nText, int32_t nOn, int32_t nId)
{
    DkMenu_AddToggleItem(pMenu, nullptr, nText, static_cast<uint8_t>(nOn != 0), nullptr);
    DkMenu_SetItemId(pMenu, nullptr, nullptr, nId);
}

// A null target leaves the item's destination to be set later by the menu's own code.
void Submenu(DK_MENU* pMenu, int nText, DK_MENU* pTarget, int32_t nId)
{
    DkMenu_AddSubmenuItem(pMenu, nullptr, nText, pTarget);
    DkMenu_SetItemId(pMenu, nullptr, nullptr, nId);
}

void Plain(DK_MENU* pMenu, int nText, int32_t nId)
{
    DkMenu_AddTextItem(pMenu, nullptr, nText);
    DkMenu_SetItemId(pMenu, nullptr, nullptr, nId);
}

void List(DK_MENU* pMenu, const char* pszText, int nText, int32_t nValue, int32_t nId)
{
    DkMenu_AddListItem(pMenu, pszText, nText, nValue, nullptr);
    DkMenu_SetItemId(pMenu, nullptr, nullptr, nId);
}

// Seven items with ids 0 to 6 equal to their positions, each drawn by MainMenu_DrawItem; text 120
// is also the time-trial set-up's title. The menu has no back link, uses the main menu's item
// sounds, and sets fonts but no colours.
void BuildMainMenu()
{
    DK_MENU* m = Begin(&gMainMenu, -1, gMainPlace, nullptr, &gMainMenuSounds);
    const int anTexts[7] = {0, 1, 120, 3, 4, 5, 6};
    DK_MENU* const apTargets[7] = {&gChampionshipSetupMenu,
                                   &gRallySetupMenu,
                                   &gTimeTrialSetupMenu,
                                   &gRallySchoolMarkerMenu,
                                   &gOptionsMenu,
                                   &gLoadGameMenu,
                                   &gQuitMenu};
    for (int n = 0; n < 7; ++n)
    {
        DkMenu_AddSubmenuItem(m, nullptr, anTexts[n], apTargets[n]);
        DkMenu_SetItemId(m, MainMenu_DrawItem, nullptr, n);
    }
    DkMenu_SetCallbacks(m, MainMenu_Initialise, MainMenu_Handler, MainMenu_Draw, MainMenu_Leave,
                        MainMenu_Exit);
    DkMenu_SetFonts(m, Font(FONT_RED_DY), Font(FONT_OPTIONS), Font(FONT_OPTIONS),
                    Font(FONT_OPTIONS));
    DkMenu_SetLayout(m, 0);
    DkMenu_SetWrap(m, 1);
    DkMenu_SetOption(m, 0);
    DkMenu_Finish(m);
}

void BuildNetworkMenus()
{
    // The link-device menu goes back to the time trial's name entry: seven target-less items with
    // ids 0 to 6, then a range of ten values starting at 9 with id 7.
    DK_MENU* m =
        Begin(&gLinkDeviceMenu, 0, gNetworkPlace, &gTimeTrialNameEntryMenu, &gStandardMenuSounds);
    for (int n = 0; n < 7; ++n)
        Submenu(m, -1, nullptr, n);
    Range(m, -1, 10, 9, 7);
    DkMenu_SetCallbacks(m, LinkDeviceMenu_Initialise, LinkDeviceMenu_Handler, LinkDeviceMenu_Draw,
                        LinkDeviceMenu_Leave, LinkDeviceMenu_Exit);
    Looks(m, F4, C1);
    DkMenu_SetWrap(m, 1);
    DkMenu_Finish(m);

    // The session list has eight target-less items with ids 0 to 7 and goes back to the
    // link-device menu.
    m = Begin(&gSessionListMenu, 0, gNetworkPlace, &gLinkDeviceMenu, &gStandardMenuSounds);
    for (int n = 0; n < 8; ++n)
        Submenu(m, -1, nullptr, n);
    DkMenu_SetCallbacks(m, SessionListMenu_Initialise, SessionListMenu_Handler,
                        SessionListMenu_Draw, SessionListMenu_Leave, SessionListMenu_Exit);
    Looks(m, F4, C1);
    DkMenu_SetWrap(m, 1);
    DkMenu_Finish(m);

    // The lobby has no back link: a target-less item with id 0 and two ranges of eight and seven
    // values with ids 1 and 2.
    m = Begin(&gNetworkLobbyMenu, 0, gNetworkPlace, nullptr, &gStandardMenuSounds);
    Submenu(m, -1, nullptr, 0);
    Range(m, -1, 8, 0, 1);
    Range(m, -1, 7, 0, 2);
    DkMenu_SetCallbacks(m, NetworkLobbyMenu_Initialise, NetworkLobbyMenu_Handler,
                        NetworkLobbyMenu_Draw, NetworkLobbyMenu_Leave, NetworkLobbyMenu_Exit);
    Looks(m, F1, C1);
    DkMenu_SetWrap(m, 1);
    DkMenu_Finish(m);

    // The wait menu has neither fonts nor colours of its own.
    m = Begin(&gNetworkWaitMenu, 0, gNetworkPlace, &gLinkDeviceMenu, &gStandardMenuSounds);
    Submenu(m, -1, nullptr, 0);
    DkMenu_SetCallbacks(m, NetworkWaitMenu_Initialise, NetworkWaitMenu_Handler,
                        NetworkWaitMenu_Draw, NetworkWaitMenu_Leave, NetworkWaitMenu_Exit);
    DkMenu_Finish(m);
}

void BuildOptionMenus()
{
    // Id 8 marks every return or back item in the options tree; the other items' ids are 9, 10 and
    // 11.
    DK_MENU* m = Begin(&gOptionsMenu, 4, gOptionsPlace, &gMainMenu, &gStandardMenuSounds);
    Submenu(m, 7, &gGameOptionsMenu, 9);
    Submenu(m, 8, &gRecordsMenu, 10);
    Submenu(m, 102, &gDifficultyMenu, 11);
    Plain(m, kTextReturn, 8);
    FinishPlain(m, F1, C1);

    m = Begin(&gGameOptionsMenu, 7, gOptionsPlace, &gOptionsMenu, &gStandardMenuSounds);
    Submenu(m, 11, &gGraphicsOptionsMenu, 14);
    Submenu(m, 12, &gSoundOptionsMenu, 15);
    // Two player items with ids 16 and 17 and texts 13 and 14 both lead to the controller menu,
    // with GameOptionsMenu_PickPlayer as their second callback.
    for (const int nPlayerItem : {16, 17})
    {
        DkMenu_AddSubmenuItem(m, nullptr, nPlayerItem == 16 ? 13 : 14, &gControllerMenu);
        DkMenu_SetItemId(m, nullptr, GameOptionsMenu_PickPlayer, nPlayerItem);
    }
    Plain(m, kTextReturn, 8);
    FinishPlain(m, F1, C1);

    m = Begin(&gGraphicsOptionsMenu, 11, gOptionsPlace, &gGameOptionsMenu, &gStandardMenuSounds);
    // The first toggle starts from bit 2 of byte 16 and the three-value range from bits 3 and 4;
    // the next two toggles start off, and the detail and display items have id 0.
    Toggle(m, 121, Bits(16, 2, 1), 4);
    Range(m, 122, 3, Bits(16, 3, 2), 5, 1);
    Toggle(m, 123, 0, 2);
    Toggle(m, 124, 0, 6);
    Submenu(m, 224, &gDetailOptionsMenu, 0);
    Submenu(m, 225, &gDisplayOptionsMenu, 0);
    Plain(m, kTextBack, 8);
    FinishPanel(m, GraphicsOptionsMenu_Initialise, GraphicsOptionsMenu_Handler);

    m = Begin(&gDetailOptionsMenu, 226, gOptionsPlace, &gGraphicsOptionsMenu, &gStandardMenuSounds);
    // The range items take their first values straight from the record's bytes 22 to 24.
    Toggle(m, 227, 1, 12);
    // Items 14 and 13 hold bytes 23 and 22, as the detail panel reads and writes them.
    Range(m, 228, 3, Byte(23), 14);
    Range(m, 229, 3, Byte(22), 13);
    Range(m, 249, 3, Byte(24), 15);
    Toggle(m, 230, 1, 16);
    Toggle(m, 231, 1, 17);
    Plain(m, kTextBack, 8);
    FinishPanel(m, DetailOptionsMenu_Initialise, DetailOptionsMenu_Handler);

    m = Begin(&gDisplayOptionsMenu, 232, gOptionsPlace, &gGraphicsOptionsMenu,
              &gStandardMenuSounds);
    // The device range has as many values as display devices found, starting at byte 17's value;
    // the later ranges start from bytes 18 to 20.
    Range(m, 233, DkGetNumDisplayDevices(), Byte(17), 7, 1);
    Range(m, 234, 8, Byte(18), 8, 1);
    Range(m, 199, 4, Byte(19), 9, 1);
    Range(m, 235, 2, Byte(20), 10, 1);
    // Any nonzero optimised-mode word starts the two-value range at 1.
    Range(m, 236, 2, GameInfo_Get32(pGameInfo->Options.aOptimisedMode) != 0 ? 1 : 0, 11, 1);
    // The back item takes the hardware item's id again: the framework says so in the log.
    Plain(m, kTextBack, 8);
    // Once per installation, the settings are fitted to the machine's class.
    if (std::string(DkRegGetString("Initialised")) != "1")
    {
        // Runs only while the registry's "Initialised" is not "1"; when it cannot be written the
        // defaults are applied again at every build.
        GameInfo_SetHardwareDefaults();
        if (!DkRegSetString("Initialised", "1"))
            DkLog("The registry's \"Initialised\" could not be written: the first-run settings "
                  "will be made again");
    }
    FinishPanel(m, DisplayOptionsMenu_Initialise, DisplayOptionsMenu_Handler);

    m = Begin(&gSoundOptionsMenu, 12, gOptionsPlace, &gGameOptionsMenu, &gStandardMenuSounds);
    // Three six-value ranges with ids 33 to 35, each starting at 3.
    Range(m, 17, 6, 3, 33);
    Range(m, 18, 6, 3, 34);
    Range(m, 19, 6, 3, 35);
    Plain(m, kTextBack, 8);
    FinishPanel(m, SoundOptionsMenu_Initialise, SoundOptionsMenu_Handler);

    m = Begin(&gControllerMenu, 193, gOptionsPlace, &gGameOptionsMenu, &gStandardMenuSounds);
    // The controller range has eighteen values and the kind range three, both wrapping; the
    // calibrate item has id 0 and its own callback.
    Range(m, 194, 18, 0, CONTROLS_ID_CONTROLLER, 1);
    Range(m, 195, 3, 0, CONTROLS_ID_KIND, 1);
    DkMenu_AddListItem(m, nullptr, 197, 0, nullptr);
    DkMenu_SetItemId(m, nullptr, ControllerMenu_Calibrate, 0);
    // The continue item's target is set when it is chosen: the options page or the key page.
    DkMenu_AddSubmenuItem(m, nullptr, kTextBack, &gGameOptionsMenu);
    DkMenu_SetItemId(m, nullptr, ControllerMenu_Confirm, 0);
    FinishChain(m, ControllerMenu_Initialise, ControllerMenu_Draw, ControllerMenu_Leave);

    // The controller-options menu's back item leads on to the redefine-keys menu, so the chain
    // runs controller, options, keys.
    m = Begin(&gControllerOptionsMenu, 56, gOptionsPlace, &gGameOptionsMenu, &gStandardMenuSounds);
    Toggle(m, 21, 1, CONTROLS_ID_STEERING);
    Toggle(m, 22, 0, CONTROLS_ID_ACCELERATOR);
    Toggle(m, 23, 0, CONTROLS_ID_BRAKE);
    Toggle(m, 196, 0, CONTROLS_ID_FORCE_FEEDBACK);
    Submenu(m, kTextBack, &gRedefineKeysMenu, 0);
    FinishChain(m, ControllerOptionsMenu_Initialise, ControllerOptionsMenu_Draw,
                ControllerOptionsMenu_Leave);

    m = Begin(&gRedefineKeysMenu, 57, gOptionsPlace, &gControllerOptionsMenu, &gStandardMenuSounds);
    // Nine key items whose ids 0 to 8 are their positions, so RedefineKeysMenu_StartCapture can
    // tell which key the chosen item captures.
    const int anKeyTexts[9] = {183, 184, 59, 60, 61, 62, 63, 64, 204};
    for (int n = 0; n < 9; ++n)
    {
        DkMenu_AddListItem(m, nullptr, anKeyTexts[n], 0, nullptr);
        DkMenu_SetItemId(m, nullptr, RedefineKeysMenu_StartCapture, n);
    }
    // The continue item leads to the game options, while the menu's back link is the
    // controller-options menu.
    DkMenu_AddSubmenuItem(m, nullptr, kTextBack, &gGameOptionsMenu);
    DkMenu_SetItemId(m, nullptr, RedefineKeysMenu_Confirm, CONTROLS_ID_KEYS_CONTINUE);
    FinishChain(m, RedefineKeysMenu_Initialise, RedefineKeysMenu_Draw, RedefineKeysMenu_Leave);

    m = Begin(&gRecordsMenu, 8, gOptionsPlace, &gOptionsMenu, &gStandardMenuSounds);
    // Listed C, B, A with ids 21, 20 and 19, so the first item opens table C.
    Submenu(m, 46, &gRecordsTableMenuC, 21);
    Submenu(m, 45, &gRecordsTableMenuB, 20);
    Submenu(m, 44, &gRecordsTableMenuA, 19);
    Plain(m, kTextReturn, 8);
    FinishPlain(m, F1, C1);

    // Tables A and B share text 205, eight values and id 22; table C uses text 102, the difficulty
    // menu's title, with three values and id 23.
    const struct
    {
        DK_MENU* pMenu;
        int nTitle;
        int nText;
        int32_t nCount;
        int32_t nId;
    } kTables[3] = {{&gRecordsTableMenuA, 44, 205, 8, 22},
                    {&gRecordsTableMenuB, 45, 205, 8, 22},
                    {&gRecordsTableMenuC, 46, 102, 3, 23}};
    for (const auto& table : kTables)
    {
        // Each table's single wrapping range item has RecordsTableMenu_Back as its second callback
        // and starts at 0.
        m = Begin(table.pMenu, table.nTitle, gOptionsPlace, &gRecordsMenu, &gStandardMenuSounds);
        DkMenu_AddRangeItem(m, nullptr, table.nText, table.nCount, 0, 1, nullptr);
        DkMenu_SetItemId(m, nullptr, RecordsTableMenu_Back, table.nId);
        FinishPanel(m, RecordsTableMenu_Initialise, RecordsTableMenu_Handler);
    }

    m = Begin(&gDifficultyMenu, 102, gOptionsPlace, &gOptionsMenu, &gStandardMenuSounds);
    // The three difficulty items have ids 24 to 26 and no targets.
    Plain(m, 103, 24);
    Plain(m, 104, 25);
    Plain(m, 105, 26);
    Plain(m, kTextReturn, 8);
    FinishPlain(m, F1, C1);
}

// A set-up menu's car and gearbox items for one player.
void CarItems(DK_MENU* pMenu, const char* pszCar, const char* pszGear, int32_t nCarId,
              int32_t nGearId, DK_MENU_ITEM_DRAW_FN pfnCar, DK_MENU_ITEM_DRAW_FN pfnGear)
{
    // The car range has fourteen values and stops at its ends; the gearbox range has two and
    // wraps. Both labels are given as strings, so their text ids are -1.
    DkMenu_AddRangeItem(pMenu, pszCar, -1, 14, 0, 0, nullptr);
    DkMenu_SetItemId(pMenu, pfnCar, nullptr, nCarId);
    DkMenu_AddRangeItem(pMenu, pszGear, -1, 2, 0, 1, nullptr);
    DkMenu_SetItemId(pMenu, pfnGear, nullptr, nGearId);
}

void BuildGameMenus()
{
    DK_MENU* m =
        Begin(&gChampionshipSetupMenu, 0, gChampionshipPlace, &gMainMenu, &gStandardMenuSounds);
    CarItems(m, "CHOOSE CAR", "CHOOSE GEAR", SETUP_ID_CAR_1, SETUP_ID_GEARBOX_1,
             CarSelect_DrawCarItem, CarSelect_DrawGearboxItem);
    DkMenu_AddSubmenuItem(m, nullptr, 24, &gChampionshipNameEntryMenu);
    DkMenu_SetItemId(m, SetupMenus_DrawOkItem, nullptr, SETUP_ID_OK);
    // The menu opens on its last item, the OK item.
    DkMenu_DefaultToLastItem(m);
    DkMenu_SetCallbacks(m, ChampionshipSetupMenu_Initialise, ChampionshipSetupMenu_Handler,
                        ChampionshipSetupMenu_Draw, SetupMenus_Leave, SetupMenus_Exit);
    Looks(m, F1, C1);
    DkMenu_SetWrap(m, 1);
    DkMenu_Finish(m);

    // The championship's name entry is the only one placed at gChampionshipNamePlace.
    m = Begin(&gChampionshipNameEntryMenu, 237, gChampionshipNamePlace, &gChampionshipSetupMenu,
              &gNameEntryMenuSounds);
    DkMenu_SetKeyFlags(m, 0, 0, 0, 0);
    DkMenu_SetCallbacks(m, ChampionshipNameEntryMenu_Initialise, NameEntryMenus_Handler,
                        NameEntryMenus_Draw, NameEntryMenus_Leave, NameEntryMenus_Exit);
    Looks(m, F3, C3);
    DkMenu_SetWrap(m, 1);
    DkMenu_Finish(m);

    const struct
    {
        DK_MENU* pSetup;
        DK_MENU* pNameEntry;
        int nTitle;
        int32_t nCountries;
        DK_MENU_INIT_FN pfnSetup;
        DK_MENU_FN pfnDraw;
        DK_MENU_INIT_FN pfnNameEntry;
    } kModes[2] = {{&gRallySetupMenu, &gRallyNameEntryMenu, 1, 8, RallySetupMenu_Initialise,
                    RallySetupMenu_Draw, RallyNameEntryMenu_Initialise},
                   {&gTimeTrialSetupMenu, &gTimeTrialNameEntryMenu, 120, 10,
                    TimeTrialSetupMenu_Initialise, TimeTrialSetupMenu_Draw,
                    TimeTrialNameEntryMenu_Initialise}};
    for (const auto& mode : kModes)
    {
        m = Begin(mode.pSetup, mode.nTitle, gRallyPlace, &gMainMenu, &gStandardMenuSounds);
        // A wrapping players range of SETUP_PLAYER_VALUES values, then two players' car and
        // gearbox items drawn by separate callbacks.
        DkMenu_AddRangeItem(m, "PLAYERS", -1, SETUP_PLAYER_VALUES, 0, 1, nullptr);
        DkMenu_SetItemId(m, SetupMenus_DrawPlayersItem, nullptr, SETUP_ID_PLAYERS);
        CarItems(m, "CHOOSE CAR 1", "CHOOSE GEAR 1", SETUP_ID_CAR_1, SETUP_ID_GEARBOX_1,
                 CarSelect_DrawCarItem, CarSelect_DrawGearboxItem);
        CarItems(m, "CHOOSE CAR 2", "CHOOSE GEAR 2", SETUP_ID_CAR_2, SETUP_ID_GEARBOX_2,
                 CarSelect_DrawSecondCarItem, CarSelect_DrawSecondGearboxItem);
        DkMenu_AddRangeItem(m, "CHOOSE COUNTRY", -1, mode.nCountries, 0, 0, nullptr);
        DkMenu_SetItemId(m, SetupMenus_DrawCountryItem, nullptr, SETUP_ID_COUNTRY);
        DkMenu_AddSubmenuItem(m, nullptr, 24, mode.pNameEntry);
        DkMenu_SetItemId(m, SetupMenus_DrawOkItem, nullptr, SETUP_ID_OK);
        // As in the championship, the menu opens on OK.
        DkMenu_DefaultToLastItem(m);
        DkMenu_SetCallbacks(m, mode.pfnSetup, SetupMenus_Handler, mode.pfnDraw, SetupMenus_Leave,
                            SetupMenus_Exit);
        Looks(m, F1, C1);
        DkMenu_SetWrap(m, 1);
        DkMenu_Finish(m);

        // Each name entry goes back to its own set-up menu.
        m = Begin(mode.pNameEntry, 237, gNetworkPlace, mode.pSetup, &gNameEntryMenuSounds);
        DkMenu_SetKeyFlags(m, 0, 0, 0, 0);
        DkMenu_SetCallbacks(m, mode.pfnNameEntry, NameEntryMenus_Handler, NameEntryMenus_Draw,
                            NameEntryMenus_Leave, NameEntryMenus_Exit);
        Looks(m, F3, C3);
        DkMenu_SetWrap(m, 1);
        DkMenu_Finish(m);
    }

    m = Begin(&gSelectYourStageMenu, 47, gNetworkPlace, &gTimeTrialNameEntryMenu,
              &gStandardMenuSounds);
    // Six toggles labelled "1" to "6" and one toggle with text 43, each flagged as it is added,
    // all starting off.
    const char* const apszStages[6] = {"1", "2", "3", "4", "5", "6"};
    for (const char* pszStage : apszStages)
    {
        DkMenu_AddToggleItem(m, pszStage, -1, 0, nullptr);
        DkMenu_FlagLastItem(m);
    }
    DkMenu_AddToggleItem(m, nullptr, 43, 0, nullptr);
    DkMenu_FlagLastItem(m);
    // The OK item's target is set as it is drawn: none until a stage is ticked.
    Submenu(m, kTextBack, nullptr, STAGE_SELECT_OK_ID);
    DkMenu_SetCallbacks(m, SelectYourStageMenu_Initialise, SelectYourStageMenu_Handler,
                        SelectYourStageMenu_Draw, SelectYourStageMenu_Leave,
                        SelectYourStageMenu_Exit);
    Looks(m, F3, C4);
    DkMenu_SetWrap(m, 1);
    DkMenu_Finish(m);

    // The load-game menu neither wraps nor has colours of its own beyond C1.
    m = Begin(&gLoadGameMenu, 5, gLoadGamePlace, &gMainMenu, &gStandardMenuSounds);
    for (int n = 0; n < SAVE_SLOTS; ++n)
    {
        // "SLOT " and one or two digits fit the eight bytes with their terminator; snprintf cuts a
        // longer label.
        std::snprintf(gaszSlotLabels[n], sizeof gaszSlotLabels[n], "SLOT %d", n + 1);
        // Each slot item's value is its slot index, from 0; only the first slot gets
        // LOAD_GAME_FIRST_SLOT_ID, the rest get id 0.
        DkMenu_AddListItem(m, gaszSlotLabels[n], -1, n, nullptr);
        DkMenu_SetItemId(m, LoadGameSlotSelect_DrawSlot, LoadGameSlotSelect_LoadSlot,
                         n == 0 ? LOAD_GAME_FIRST_SLOT_ID : 0);
    }
    DkMenu_AddTextItem(m, nullptr, kTextReturn);
    // The return item shares the slots' draw callback but has no second callback.
    DkMenu_SetItemId(m, LoadGameSlotSelect_DrawSlot, nullptr, LOAD_GAME_BACK_ID);
    DkMenu_SetCallbacks(m, LoadGameSlotSelect_Initialise, LoadGameSlotSelect_Handler,
                        LoadGameSlotSelect_Draw, LoadGameSlotSelect_Leave, LoadGameSlotSelect_Exit);
    Looks(m, F5, C1);
    DkMenu_Finish(m);

    m = Begin(&gQuitMenu, 6, gMainPlace, &gMainMenu, &gStandardMenuSounds);
    // The quit menu's two items have values 0 and 1 and id 0; it has no handler, leave or exit.
    List(m, nullptr, 25, 0, 0);
    List(m, nullptr, 26, 1, 0);
    DkMenu_SetCallbacks(m, QuitMenu_Initialise, nullptr, QuitMenu_Draw, nullptr, nullptr);
    Looks(m, F1, C1);
    DkMenu_SetWrap(m, 1);
    DkMenu_Finish(m);

    // The markers have no place: a pan to them leaves the view where it is.
    DkMenu_Init(&gRallySchoolMarkerMenu, gszSchoolMarkerTitle, -1, nullptr, nullptr, nullptr);
    DkMenu_Finish(&gRallySchoolMarkerMenu);
    DkMenu_Init(&gStartMarkerMenu, gszStartMarkerTitle, -1, nullptr, nullptr, nullptr);
    DkMenu_Finish(&gStartMarkerMenu);
}

} // namespace

void Frontend_BuildMenus(void)
{
    // The options' callbacks are set once their menus exist and before the game menus are built.
    BuildMainMenu();
    BuildNetworkMenus();
    BuildOptionMenus();
    OptionsMenus_SetCallbacks();
    BuildGameMenus();

    // No menu is current yet; the main menu is the one to show next.
    gpFrontendMenu = nullptr;
    gpFrontendNextMenu = &gMainMenu;
    uint8_t& uLanguage = pGameInfo->Options.uLanguage;
    // The first build marks the language as chosen and starts in language 0; later builds apply
    // the stored language again. Either way this comes after every builder, since setting the
    // language resolves the texts of all menus in kMenus.
    if (!(uLanguage & kLanguageChosen))
    {
        uLanguage |= kLanguageChosen;
        Frontend_SetLanguage(0);
    }
    else
        Frontend_SetLanguage(uLanguage & kLanguageBits);
    // Clears kBackToMain, leaving the other bits as they are.
    uLanguage = static_cast<uint8_t>(uLanguage & ~kBackToMain);

    DkMenu_Enter(&gMainMenu, 0);
    ScreenWipe_StartFromItem(nullptr, &gMainMenu);
    // Clears the low three bits of the school selection, keeping the rest.
    gpGame_Data->uSchoolSelection =
        static_cast<uint8_t>(gpGame_Data->uSchoolSelection & ~kSchoolPageBits);
}

void Frontend_SetLanguage(int nLanguage)
{
    // Indices outside 0 to 4 become 0: for example, 7 selects language 0.
    if (nLanguage < 0 || nLanguage > 4)
        nLanguage = 0;
    uint8_t& uLanguage = pGameInfo->Options.uLanguage;
    // Only the low three bits change: a byte of 0x22 set to language 4 becomes 0x24, keeping
    // kLanguageChosen.
    uLanguage = static_cast<uint8_t>((uLanguage & ~kLanguageBits) | nLanguage);
    DkSetLanguage(static_cast<uint8_t>(nLanguage));
    // Every menu, the network, display and detail menus among them, speaks the new language.
    for (const NamedMenu& menu : kMenus)
        DkMenu_ResolveTexts(menu.pMenu);
}

void Frontend_DrawMenuItemText(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int nX, int nY,
                               const char* pszText, int32_t xBrightness, int nFlags)
{
    // Nothing is drawn when the menu, item, text or display is missing.
    if (pMenu == nullptr || pItem == nullptr || pszText == nullptr || d2d == nullptr)
        return;
    const bool boCurrent = pMenu->nCurrentItem >= 0 && pMenu->nCurrentItem < pMenu->nItemCount &&
                           &pMenu->aItems[pMenu->nCurrentItem] == pItem;
    // State 2 is the current item, 1 an enabled one and 3 a disabled one; index 0, the title's, is
    // never used here.
    const int nState = boCurrent ? 2 : (pItem->uEnabled ? 1 : 3);
    const uint8_t* pColour = pMenu->apColours[nState];
    // Brightness is a 16.16 factor of which only the low 24 bits count: 0x10000 leaves a colour as
    // it is, 0x8000 turns 200 into 100, and 0x18000 turns 200 into 300, capped at 255.
    const uint32_t uScale = static_cast<uint32_t>(xBrightness) & 0xFFFFFFu;
    uint8_t aColour[4] = {255, 255, 255, 255};
    if (pColour != nullptr)
    {
        for (int c = 0; c < 3; ++c)
        {
            const uint64_t uLevel = (static_cast<uint64_t>(pColour[c]) * uScale) >> 16;
            aColour[c] = static_cast<uint8_t>(uLevel > 255 ? 255 : uLevel);
        }
        // Alpha is copied without scaling; with no colour for the state the text is drawn opaque
        // white.
        aColour[3] = pColour[3];
    }
    DkPrintLine(nX, nY, pszText, pMenu->apFonts[nState], &d2d->BackSurface, aColour, nFlags);
}

const char* Frontend_GetMenuName(const DK_MENU* pMenu)
{
    for (const NamedMenu& menu : kMenus)
        if (menu.pMenu == pMenu)
            return menu.pszName;
    // A menu missing from kMenus gets an empty name.
    return "";
}

DK_MENU* Frontend_GetMenu(int nIndex)
{
    // Indices follow build order, 0 being the main menu; any other index gives null.
    return nIndex >= 0 && nIndex < FRONTEND_MENU_COUNT ? kMenus[nIndex].pMenu : nullptr;
}

void Frontend_DrawPlainMenu(DK_MENU* pMenu)
{
    // The title and items are placed in 16.16 screen fractions, shifted by the wipe's offset for
    // this menu.
    if (pMenu == nullptr || d2d == nullptr)
        return;
    int32_t xX = 0, xY = 0;
    ScreenWipe_GetItemOffset(pMenu, &xX, &xY);
    // Centred at half the screen's width; the title sits 0x1C00, about 0.11 of the height, below
    // the offset.
    const int nX = Frontend_Pixels(xX + 0x8000, d2d->nWidth);
    int nY = Frontend_Pixels(xY + 0x1C00, d2d->nHeight);
    if (pMenu->pszTitle != nullptr && pMenu->apFonts[0] != nullptr)
        DkPrintLine(nX, nY, pMenu->pszTitle, pMenu->apFonts[0], &d2d->BackSurface, nullptr,
                    DKJ_CENTRE);
    // Items start a quarter of the height down, one row of 0x1200, about 0.07 of the height,
    // apart.
    nY = Frontend_Pixels(xY + 0x4000, d2d->nHeight);
    const int nStep = Frontend_Pixels(0x1200, d2d->nHeight);
    for (int n = 0; n < pMenu->nItemCount; ++n)
    {
        DK_MENU_ITEM* pItem = &pMenu->aItems[n];
        // Hidden items and items without text take no row.
        if (!pItem->uDisplayed || pItem->pszText == nullptr)
            continue;
        char szLine[96];
        // A range item shows its value, for example "VOLUME  < 3 >"; longer lines are cut at 95
        // characters.
        if (pItem->nType == DK_MENU_ITEM_RANGE)
            std::snprintf(szLine, sizeof szLine, "%s  < %d >", pItem->pszText, pItem->nValue);
        else
            std::snprintf(szLine, sizeof szLine, "%s", pItem->pszText);
        // A brightness of 0x10000 draws the state's colour unchanged.
        Frontend_DrawMenuItemText(pMenu, pItem, nX, nY, szLine, 0x10000, DKJ_CENTRE);
        nY += nStep;
    }
}
