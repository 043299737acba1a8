#include "game/effects/weather.h"

#include "game/effects/effects.h"

namespace
{
BOOL gboWetStage = FALSE;
} // namespace

BOOL Weather_IsWetStage(void)
{
    return gboWetStage;
}

void Weather_SetWetForTests(BOOL boWet)
{
    gboWetStage = boWet;
}

int gnWeatherType = 0;
int gnWeatherSeverity = 0;

void InitialiseWeather(DK_ACTOR*, int nWeather, int)
{
    Effects_NoteSeam("InitialiseWeather");
    gnWeatherType = nWeather;
    gnWeatherSeverity = 0;
}

void Weather_UpdateWind(void)
{
    Effects_NoteSeam("Weather_UpdateWind");
}

void Weather_UpdateCount(void)
{
    Effects_NoteSeam("Weather_UpdateCount");
}

void Weather_Move(DK_ACTOR*, int)
{
    Effects_NoteSeam("Weather_Move");
}

void Weather_Draw(int)
{
    Effects_NoteSeam("Weather_Draw");
}

void Weather_UpdateLightning(void)
{
    Effects_NoteSeam("Weather_UpdateLightning");
}

void Weather_DrawLightning(void)
{
    Effects_NoteSeam("Weather_DrawLightning");
}

BOOL Weather_IsThunderDue(void)
{
    return FALSE;
}

void Weather_PickThunderSample(int* pnSample, int* pnVolume)
{
    if (pnSample != nullptr)
        *pnSample = 0;
    if (pnVolume != nullptr)
        *pnVolume = 0;
}
