#include "game/hud/rs_menu.h"

#include "game/data/gamedata.h"

namespace
{
// The school pages (game data byte 1,728 bits 0-2): the one that leaves the school.
constexpr uint8_t kPageBits = 0x07;
constexpr uint8_t kLeaveLessonPage = 6;
} // namespace

// Until the school's menus are drawn, the school is left at once: its welcome state chooses the
// page that goes back to the front end.
BOOL SchoolMenu_Handler(void)
{
    const uint8_t uSelection = GameData_GetByte(GD_SCHOOL_SELECTION);
    GameData_SetByte(GD_SCHOOL_SELECTION,
                     static_cast<uint8_t>((uSelection & ~kPageBits) | kLeaveLessonPage));
    return TRUE;
}

BOOL SchoolMenu_IsFadeDone(void)
{
    return TRUE;
}

void SchoolMenu_Draw(void) {}

void SchoolMenu_RequestExit(void) {}
