// The menus' sounds and music. Until their samples are loaded the menus are silent: the three
// item-sound tables the menus are built with stay empty.
#pragma once

#include "engine/common/dk_menu.h"

// The item-sound tables the menus are built with: the main menu's, the standard one and the
// name entry menus'.
extern DK_MENU_FEEDBACK gMainMenuSounds;
extern DK_MENU_FEEDBACK gStandardMenuSounds;
extern DK_MENU_FEEDBACK gNameEntryMenuSounds;

// Loads the menu samples and fills the tables; the main step calls it once the mixer is up.
void MenuSound_Initialise(void);
// Stops the front end's music, before the front end is torn down.
void Music_Stop(void);
