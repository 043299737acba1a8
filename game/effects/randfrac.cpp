/*
 * Keeps the shared ring of fixed-point random fractions and its one read index. Filling draws
 * every entry from guSeed, a generator state used by nothing else here, and rewinds the index.
 * Peek, Take and Advance then walk the ring in order.
 */
#include "game/effects/randfrac.h"

#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"

namespace
{
int32_t gaxFraction[EFFECTS_RANDOM_FRACTIONS] = {};
int gnIndex = 0;
// The table's own sequence: the stage's set-up starts it again from 1.
unsigned int guSeed = 1;
} // namespace

void Effects_FillRandomFractions(void)
{
    // The product is formed in 64 bits before the divide so a large draw cannot overflow. A draw
    // of DK_RAND_MAX gives exactly DK_FIXED_ONE and a draw of 0 gives 0.
    for (int32_t& x : gaxFraction)
        x = static_cast<int32_t>(int64_t{DkRandNext(&guSeed)} * DK_FIXED_ONE / DK_RAND_MAX);
    gnIndex = 0;
}

int32_t Effects_PeekRandomFraction(void)
{
    return gaxFraction[gnIndex];
}

int32_t Effects_TakeRandomFraction(void)
{
    const int32_t x = gaxFraction[gnIndex];
    Effects_AdvanceRandomFraction();
    return x;
}

void Effects_AdvanceRandomFraction(void)
{
    // This is the only place the index moves, and it stays in 0..EFFECTS_RANDOM_FRACTIONS-1, so
    // every read above is in bounds.
    gnIndex = gnIndex + 1 >= EFFECTS_RANDOM_FRACTIONS ? 0 : gnIndex + 1;
}

void Effects_SeedRandomFractionsForTests(unsigned int uSeed)
{
    guSeed = uSeed;
}

int32_t Effects_GetRandomFractionForTests(int nIndex)
{
    return nIndex >= 0 && nIndex < EFFECTS_RANDOM_FRACTIONS ? gaxFraction[nIndex] : 0;
}

void Effects_SetRandomFractionForTests(int nIndex, int32_t xFraction)
{
    if (nIndex >= 0 && nIndex < EFFECTS_RANDOM_FRACTIONS)
        gaxFraction[nIndex] = xFraction;
}

void Effects_SetRandomFractionsForTests(const int32_t* pxFractions, int nCount)
{
    for (int i = 0; i < EFFECTS_RANDOM_FRACTIONS; ++i)
        gaxFraction[i] = pxFractions != nullptr && i < nCount ? pxFractions[i] : 0;
    gnIndex = 0;
}

void Effects_RestartRandomFractions(void)
{
    guSeed = 1;
    Effects_FillRandomFractions();
}
