// The front end's menu tree: every screen of the menus is a menu record of the engine's menu
// framework, rebuilt at each front-end build with its items, callbacks, fonts, colours, back
// link and place on the backdrop.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/include/dk_types.h"

// The menus, in build order.
extern DK_MENU gMainMenu;
extern DK_MENU gLinkDeviceMenu;
extern DK_MENU gSessionListMenu;
extern DK_MENU gNetworkLobbyMenu;
extern DK_MENU gNetworkWaitMenu;
extern DK_MENU gOptionsMenu;
extern DK_MENU gGameOptionsMenu;
extern DK_MENU gGraphicsOptionsMenu;
extern DK_MENU gDetailOptionsMenu;
extern DK_MENU gDisplayOptionsMenu;
extern DK_MENU gSoundOptionsMenu;
extern DK_MENU gControllerMenu;
extern DK_MENU gControllerOptionsMenu;
extern DK_MENU gRedefineKeysMenu;
extern DK_MENU gRecordsMenu;
extern DK_MENU gRecordsTableMenuA;
extern DK_MENU gRecordsTableMenuB;
extern DK_MENU gRecordsTableMenuC;
extern DK_MENU gDifficultyMenu;
extern DK_MENU gChampionshipSetupMenu;
extern DK_MENU gChampionshipNameEntryMenu;
extern DK_MENU gRallySetupMenu;
extern DK_MENU gRallyNameEntryMenu;
extern DK_MENU gTimeTrialSetupMenu;
extern DK_MENU gTimeTrialNameEntryMenu;
extern DK_MENU gSelectYourStageMenu;
extern DK_MENU gLoadGameMenu;
extern DK_MENU gQuitMenu;
// Empty menus whose only role is to be a pan's target: the start of the game and of the rally
// school.
extern DK_MENU gRallySchoolMarkerMenu;
extern DK_MENU gStartMarkerMenu;

#define FRONTEND_MENU_COUNT 30

// Builds every menu, applies the first-run hardware defaults once per installation (registry
// value "Initialised"), settles the language and starts the pan to the main menu.
void Frontend_BuildMenus(void);
// Stores the language (0-4) in the record, selects it and gives every menu its texts again.
void Frontend_SetLanguage(int nLanguage);
// Draws an item's text on the back surface at pixel (nX, nY), in the menu's font and colour for
// the item's state (current, selectable or not), its red, green and blue scaled by xBrightness
// (16.16, 1.0 full); nFlags justify as the font routines do.
void Frontend_DrawMenuItemText(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int nX, int nY,
                               const char* pszText, int32_t xBrightness, int nFlags);

// The menu's name, as its callbacks are named ("MainMenu", "OptionsMenu", ...); "" for a record
// that is no menu of the tree. Entering a menu reports it to the input script.
const char* Frontend_GetMenuName(const DK_MENU* pMenu);
// The menus in build order (FRONTEND_MENU_COUNT of them).
DK_MENU* Frontend_GetMenu(int nIndex);

// The drawing of a menu whose own screen is not there yet: its title and its items as lines of
// text, the current one in the selected font, placed relative to the pan.
void Frontend_DrawPlainMenu(DK_MENU* pMenu);
