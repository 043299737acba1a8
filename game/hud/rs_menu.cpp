#include "game/hud/rs_menu.h"

#include "game/data/gamedata.h"
#include "game/hud/rs_main.h"

namespace
{
// The school pages (game data byte 1,728 bits 0-2): the one that leaves the school, and the
// one a chosen lesson is driven from.
constexpr uint8_t kPageBits = 0x07;
constexpr uint8_t kLeaveLessonPage = 6;
constexpr uint8_t kLessonPage = 0;
// The school step once a lesson's exit pan has ended.
constexpr int32_t kLessonOverStep = 4;

void SetPage(uint8_t uPage)
{
    const uint8_t uSelection = GameData_GetByte(GD_SCHOOL_SELECTION);
    GameData_SetByte(GD_SCHOOL_SELECTION, static_cast<uint8_t>((uSelection & ~kPageBits) | uPage));
}
} // namespace

// Until the school's menus are drawn, the school runs the lesson that the selection names once
// and is left after it: its welcome state chooses the page that goes back to the front end.
BOOL SchoolMenu_Handler(void)
{
    if (School_GetStep() == kLessonOverStep)
    {
        SetPage(kLeaveLessonPage);
        return TRUE;
    }
    SetPage(kLessonPage);
    return TRUE;
}

// No fade runs: the school is left by its page.
BOOL SchoolMenu_IsFadeDone(void)
{
    return FALSE;
}

void SchoolMenu_Draw(void) {}

void SchoolMenu_RequestExit(void) {}
