// The effects' shared table of 23 random fractions (16.16, 0..1.0) and its cycling index. The
// lightning, the wind and the car lamps' flicker take their fractions from it. It belongs to the
// frame's thread: filled at every stage's effects set-up and again by the weather's set-up, read
// by the per-frame updates. Its numbers come from a sequence of its own, so nothing the tick
// reads or draws is moved by it.
#pragma once

#include <cstdint>

#define EFFECTS_RANDOM_FRACTIONS 23

// Draws the 23 fractions (each a draw of the table's own sequence / 32767) and sets the index
// back to 0.
void Effects_FillRandomFractions(void);
// The fraction at the index, leaving the index where it is.
int32_t Effects_PeekRandomFraction(void);
// The fraction at the index; the index then moves on (after 22 back to 0).
int32_t Effects_TakeRandomFraction(void);
// Moves the index on without reading.
void Effects_AdvanceRandomFraction(void);

// Test hooks: starts the table's sequence again from a seed (the stage's set-up starts it from
// 1), and an entry read directly.
void Effects_SeedRandomFractionsForTests(unsigned int uSeed);
int32_t Effects_GetRandomFractionForTests(int nIndex);
void Effects_SetRandomFractionForTests(int nIndex, int32_t xFraction);
// The table's entries (those past nCount zero) and its index back to 0.
void Effects_SetRandomFractionsForTests(const int32_t* pxFractions, int nCount);

// The stage's set-up: the table's sequence started again from 1, and the table filled.
void Effects_RestartRandomFractions(void);
