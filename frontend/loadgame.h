// The quit menu, whose entry saves the configuration and ends the program, and the load-game
// menu of the saved championships.
#pragma once

#include "engine/common/dk_menu.h"

DK_MENU* QuitMenu_Initialise(DK_MENU* pMenu, uint8_t uArgument);
void QuitMenu_Draw(DK_MENU* pMenu);
