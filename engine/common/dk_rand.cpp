/*
 * DkRandNext steps a 32-bit linear congruential state and returns its bits 16 to 30; DkRand steps
 * a per-thread state that DkSRand reseeds.
 */
#include "engine/common/dk_rand.h"

#include <cstdint>

namespace
{
thread_local unsigned int t_uRandState = 1;
}

int DkRandNext(unsigned int* puState)
{
    *puState = *puState * 214013u + 2531011u;
    return static_cast<int>((*puState >> 16) & DK_RAND_MAX);
}

int DkRand(void)
{
    return DkRandNext(&t_uRandState);
}

void DkSRand(unsigned int uSeed)
{
    t_uRandState = uSeed;
}
