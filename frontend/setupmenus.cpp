#include "frontend/setupmenus.h"

#include "game/data/gameinfo.h"

namespace
{

constexpr uint8_t kModeBits = 0x03;

DK_MENU* EnterMode(DK_MENU* pMenu, uint8_t uMode)
{
    pGameInfo->uMode = static_cast<uint8_t>((pGameInfo->uMode & ~kModeBits) | uMode);
    return pMenu;
}

} // namespace

DK_MENU* ChampionshipSetupMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return EnterMode(pMenu, GAME_MODE_CHAMPIONSHIP);
}

DK_MENU* RallySetupMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return EnterMode(pMenu, GAME_MODE_RALLY);
}

DK_MENU* TimeTrialSetupMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return EnterMode(pMenu, GAME_MODE_TIME_TRIAL);
}
