#include "game/effects/wchhhh.h"

namespace
{
int gnLoadCalls = 0;
} // namespace

void SurfaceNoise_Load(char*)
{
    ++gnLoadCalls;
}

int SurfaceNoise_GetLoadCallsForTests(void)
{
    return gnLoadCalls;
}

void SurfaceNoise_ResetForTests(void)
{
    gnLoadCalls = 0;
}

void SurfaceNoise_Update(void) {}

namespace
{
int gnStopAllCalls = 0;
} // namespace

void SurfaceNoise_StopAll(void)
{
    ++gnStopAllCalls;
}

int SurfaceNoise_GetStopAllCallsForTests(void)
{
    return gnStopAllCalls;
}

void SurfaceNoise_OnViewChange(int, int) {}
