#include "game/effects/shadows.h"

#include "game/effects/effects.h"

void InitialiseShadows(void)
{
    Effects_NoteSeam("InitialiseShadows");
}

void Shadow_UpdateAll(void)
{
    Effects_NoteSeam("Shadow_UpdateAll");
}

void Shadow_DrawAll(int)
{
    Effects_NoteSeam("Shadow_DrawAll");
}

void Shadow_DrawObject(DK_ACTOR*, int)
{
    Effects_NoteSeam("Shadow_DrawObject");
}
