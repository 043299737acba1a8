#include "game/hud/gamefade.h"

#include <mutex>

#include "engine/include/dk_ff.h"
#include "engine/pc/display/dk_pal.h"
#include "game/race/gameflow.h"

namespace
{

// The wipe slot the fade owns while it runs.
uint8_t guFadeHandle = 0;
// The level the last fade ends at: what the fade shows once its wipe has finished.
int32_t gxFadeEnd = DK_FIXED_ONE;
// The tick starts fades (the end of a stage) while the display steps them: one caller at a time
// on the handle and the end level.
std::mutex gFadeLock;

void StartFade(int32_t nFrames, int32_t xFrom, int32_t xTo)
{
    const std::lock_guard<std::mutex> lock(gFadeLock);
    gxFadeEnd = xTo;
    DkStartWipe(&guFadeHandle, DKWIPE_LINEAR, nFrames, 0, xFrom, xTo, TRUE);
}

} // namespace

void GameFade_In(int32_t nFrames)
{
    StartFade(nFrames, 0, DK_FIXED_ONE);
}

void GameFade_Out(int32_t nFrames)
{
    StartFade(nFrames, DK_FIXED_ONE, 0);
}

int32_t GameFade_Step(void)
{
    const std::lock_guard<std::mutex> lock(gFadeLock);
    // A slot the fade no longer owns may be another wipe's by now: stepping it would move that
    // wipe on.
    if (!DkIsWipeRunning(&guFadeHandle))
        return gxFadeEnd;
    return DkStepWipe(guFadeHandle);
}

BOOL GameFade_IsDone(void)
{
    const std::lock_guard<std::mutex> lock(gFadeLock);
    return DkIsWipeRunning(&guFadeHandle) ? FALSE : TRUE;
}

int32_t GameFade_StandardFrames(void)
{
    return gbo50HzMode ? 25 : 12;
}
