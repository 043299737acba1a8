#include "frontend/menusound.h"

DK_MENU_FEEDBACK gMainMenuSounds{};
DK_MENU_FEEDBACK gStandardMenuSounds{};
DK_MENU_FEEDBACK gNameEntryMenuSounds{};

void MenuSound_Initialise(void) {}

void Music_Stop(void) {}
