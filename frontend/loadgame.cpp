#include "frontend/loadgame.h"

#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/main.h"
#include "frontend/frontend.h"
#include "game/data/config.h"
#include "game/data/gameinfo.h"

namespace
{
constexpr uint8_t kAttractDemo = 0x01;
} // namespace

DK_MENU* QuitMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    if (!(pGameInfo->uSessionFlags & kAttractDemo))
        GameInfo_SaveConfig();
    Frontend_RestoreNumLock();
    DkLog("!!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!! QUIT !!!");
    DkRequestQuit();
    return pMenu;
}

// The menu is never shown: the program ends as it is entered.
void QuitMenu_Draw(DK_MENU* /*pMenu*/) {}
