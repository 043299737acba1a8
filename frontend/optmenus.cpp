#include "frontend/optmenus.h"

#include "engine/common/dk_text.h"
#include "frontend/fedraw.h"
#include "frontend/screenwipe.h"

void GameOptionsMenu_Draw(DK_MENU* pMenu)
{
    if (pMenu == nullptr)
        return;
    Frontend_DrawFadedHeading(pMenu, Frontend_Fraction(-0.42), Frontend_Fraction(-0.95),
                              DkGetText(pMenu->nTitleId), 17);
}
