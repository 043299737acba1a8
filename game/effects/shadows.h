// The car shadows. So far the seams the effects manager calls, which do nothing yet: the
// stage's set-up, the per-frame shadow of every car, their drawing in a viewport, and the
// shadow of a podium car model.
#pragma once

struct DK_ACTOR;

void InitialiseShadows(void);
void Shadow_UpdateAll(void);
void Shadow_DrawAll(int nPlayer);
// The shadow of a podium car model's actor in the viewport of nPlayer.
void Shadow_DrawObject(DK_ACTOR* pActor, int nPlayer);
