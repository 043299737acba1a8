// The spoken comment on the result of a one-player stage. Sixteen samples, "1.WAV" to
// "16.WAV" of the speech folder's "endstage\", are loaded with the stage and played on a
// channel of their own. The comment speaks of the stage place, of the rally place after a
// rally's last stage, or of the championship place after a championship rally's last stage,
// with a sample picked from the group of the place: 1 to 3, 4 to 6, 7 and worse. Nothing is
// said in network play.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

#define ENDSND_SAMPLES 16
// The comment's volume before the effects percentage.
#define ENDSND_VOLUME 32000

// Called by the stage loader of a one-player stage: opens the next mixer channel at the
// comment volume, loads the sixteen samples in order from the next wave number on, and
// initialises the module.
void EndSnd_Load(void);
// Marks the module initialised and registers EndSnd_Destroy. A second call without a teardown
// between reports "EndSnd_Init() : Already initialised" and registers it again, which the
// registry refuses with its own report.
void EndSnd_Init(void);
// Clears the initialised flag; the samples and the channel go with the mixer's own teardown.
BOOL EndSnd_Destroy(void);

// A comment by local player 0's place: on the stage (played once in five, rand() mod 5 = 0),
// in the rally, in the championship. None in a network game, and none for a place outside
// 1-16 (1-8 at difficulty 0). Nothing is heard while the samples are not loaded, though the
// choice draws its random numbers all the same.
void EndSnd_PlayStageComment(void);
void EndSnd_PlayRallyComment(void);
void EndSnd_PlayFinalComment(void);
// The comment at a one-player stage's end, once its places are built: none in the rally
// school, the attract run, split-screen and alternating games, when the two cars touched or
// on a bonus rally. After a rally's last stage (the stage index at least the rally's stage
// count - 1, or at least 2 at difficulty 0) a rally game gets the rally comment and a
// championship the final one; every other stage the stage comment.
void EndSnd_PlayEndOfStageComment(void);

// One race tick. Nothing to do; returns 0.
int32_t EndSnd_Update(void);

// Test hooks: the first of the sixteen wave numbers and the channel (-1 before a load), and
// the initialised flag.
int32_t EndSnd_GetFirstSampleForTests(void);
int32_t EndSnd_GetChannelForTests(void);
BOOL EndSnd_IsInitialisedForTests(void);
