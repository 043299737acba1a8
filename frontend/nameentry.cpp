#include "frontend/nameentry.h"

#include <cstring>

#include "engine/pc/core/dk_debug.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/input/dk_input.h"
#include "frontend/frontend.h"
#include "frontend/menutree.h"
#include "frontend/screenwipe.h"
#include "frontend/setupmenus.h"
#include "game/data/gameinfo.h"
#include "game/data/handover.h"

int gnNameEntryPlayer = 0;

namespace
{

constexpr int kKeyReturn = 13;
constexpr int kKeyEscape = 27;
constexpr uint32_t kControllerAccept = 0x10;
constexpr uint32_t kControllerBack = 0x20;
constexpr uint8_t kPlayersBits = 0x07;
constexpr int kOnePlayer = 0;
constexpr int kNetworkHost = 4;
constexpr int kNetworkJoin = 5;
constexpr int32_t kNameY = 0x7AE1; // 0.48

char gszEditBuffer[PLAYER_NAME_SIZE];
int gnCurrentPlayer = 0;
DK_MENU* gpBackMenu = nullptr;
DK_MENU* gpForwardMenu = nullptr;
// A key held when the menu came up (the Return that chose it) must be let go before keys count.
bool gboKeyLatch = false;

int Players()
{
    return pGameInfo->uPlayers & kPlayersBits;
}

bool IsNetworkPlayers(int nPlayers)
{
    return nPlayers == kNetworkHost || nPlayers == kNetworkJoin;
}

// The one local player, or the second of two, is the last to be named.
bool IsLastPlayer()
{
    const int nPlayers = Players();
    return gnCurrentPlayer == 1 || nPlayers == kOnePlayer || IsNetworkPlayers(nPlayers);
}

void ChooseMenus(DK_MENU* pMenu, DK_MENU* pSetup)
{
    const int nPlayers = Players();
    const bool boTwoPlayers = nPlayers >= 1 && nPlayers <= 3;
    const bool boChampionship = pMenu == &gChampionshipNameEntryMenu;
    gpBackMenu = !boChampionship && boTwoPlayers && gnCurrentPlayer == 1 ? pMenu : pSetup;
    if (boChampionship)
        gpForwardMenu = &gStartMarkerMenu;
    else if (IsNetworkPlayers(nPlayers))
        gpForwardMenu = &gLinkDeviceMenu;
    else if (boTwoPlayers && gnCurrentPlayer == 0)
        gpForwardMenu = pMenu;
    else
        // The time trial's stage select is still to come: the game starts on the country's first
        // stage.
        gpForwardMenu = &gStartMarkerMenu;
}

DK_MENU* Enter(DK_MENU* pMenu, DK_MENU* pSetup)
{
    gnCurrentPlayer = gnNameEntryPlayer;
    std::memcpy(gszEditBuffer, pGameInfo->aPlayers[gnCurrentPlayer].szName, PLAYER_NAME_SIZE);
    gszEditBuffer[PLAYER_NAME_SIZE - 1] = '\0';
    ChooseMenus(pMenu, pSetup);
    return pMenu;
}

// Ticks the first stage of the country chosen, as the stage select would have the player do.
void TickFirstStage()
{
    const int nCountry = pGameInfo->uSelection & 0x0F;
    if (nCountry < COUNTRY_WORDS)
        pGameInfo->aCountryWords[nCountry][0] |= 1;
}

void StoreName()
{
    PlayerInfo& player = pGameInfo->aPlayers[gnCurrentPlayer];
    std::memcpy(player.szName, gszEditBuffer, PLAYER_NAME_SIZE);
    std::memcpy(player.szInitials, gszEditBuffer, 3);
    player.szInitials[3] = '\0';
}

} // namespace

DK_MENU* ChampionshipNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return Enter(pMenu, &gChampionshipSetupMenu);
}

DK_MENU* RallyNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return Enter(pMenu, &gRallySetupMenu);
}

DK_MENU* TimeTrialNameEntryMenu_Initialise(DK_MENU* pMenu, uint8_t /*uArgument*/)
{
    return Enter(pMenu, &gTimeTrialSetupMenu);
}

void NameEntryMenus_Handler(DK_MENU* pMenu)
{
    const int nKey = gnKeyPressed;
    if (!gboKeyLatch && nKey != 0)
        return;
    gboKeyLatch = true;
    const uint32_t uFlags = Frontend_GetPlayerOneControllerPressed();
    if (nKey == kKeyEscape || (uFlags & kControllerBack))
    {
        gboKeyLatch = false;
        DkMenu_SetPendingMenu(gpBackMenu);
        gnNameEntryPlayer = 0;
        return;
    }
    if (nKey != kKeyReturn && !(uFlags & kControllerAccept))
        return;
    gboKeyLatch = false;
    StoreName();
    if (IsLastPlayer())
    {
        if (pMenu == &gTimeTrialNameEntryMenu && !IsNetworkPlayers(Players()))
            TickFirstStage();
        DkLog("Advance to the next player: gpDk_Shared_Data, gpGame_Data");
        CopyFrontendDataToGameData(pGameInfo, gpGame_Data);
        gnNameEntryPlayer = 0;
    }
    else
        gnNameEntryPlayer = 1;
    DkMenu_SetPendingMenu(gpForwardMenu);
}

void NameEntryMenus_Draw(DK_MENU* pMenu)
{
    Frontend_DrawPlainMenu(pMenu);
    if (d2d == nullptr || pMenu->apFonts[1] == nullptr)
        return;
    int32_t xX = 0, xY = 0;
    ScreenWipe_GetItemOffset(pMenu, &xX, &xY);
    const int nX = Frontend_Pixels(xX + 0x8000, d2d->nWidth);
    const int nY = Frontend_Pixels(xY + kNameY, d2d->nHeight);
    DkPrintLine(nX, nY, gszEditBuffer, pMenu->apFonts[2], &d2d->BackSurface, nullptr, DKJ_CENTRE);
}

const char* NameEntry_GetEditBuffer(void)
{
    return gszEditBuffer;
}

DK_MENU* NameEntry_GetBackMenu(void)
{
    return gpBackMenu;
}

DK_MENU* NameEntry_GetForwardMenu(void)
{
    return gpForwardMenu;
}
