// The options branch's own menus: what they share with the panel menus that open from them.
#pragma once

#include "engine/common/dk_menu.h"

// The menu's title, faded with the pan, at the top left of the options' place; the title of the
// game options menu and of every panel menu opened from the options.
void GameOptionsMenu_Draw(DK_MENU* pMenu);
