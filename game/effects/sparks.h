// Sparks: when a car scrapes a wall, short bright streaks fly off the point of contact. One
// pool of 100 streaks for the stage, used as a ring, spawned from the frame's copy of the cars'
// wall-impact records, moved in straight lines and drawn as 3D lines. Spawning, movement and
// drawing all run in the frame (on the main thread), once a viewport pass, so a split screen
// moves them twice a frame. Each spark keeps the car that threw it: a viewport whose camera is
// mounted on its own car (bonnet, roof or the driver's head) draws every car's sparks but that
// car's, and each spark is drawn once a viewport.
#pragma once

#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"

#define SPARKS 100
#define SPARK_LIFE 8

struct SparkRecord
{
    DK_VECTOR Position;
    DK_VECTOR Tail; // the streak runs from Position + Tail to Position
    DK_VECTOR Velocity;
    uint8_t uLife; // updates left
    int8_t nCar;   // the car that threw it
};

// The pool emptied, the cars' impact flags cleared, the colour set. The stage's set-up.
void InitialiseSparks(void);
// The car's (0..7) sparks of this pass, from its impact record when active and the pool holds
// at most 99.
void Sparks_SpawnForCar(int nCar);
// Every live spark moved and aged, but those spawned since the last update; the spent ones
// leave.
void Sparks_Update(void);
// The live sparks into the viewport of player nViewPlayer (0..1).
void Sparks_DrawForView(int nViewPlayer);
// The pool emptied alone. Nothing calls it in the game.
void Sparks_ClearPool(void);

// Test hooks: the pool, its counters and records, the lines the last draw queued, and the
// sparks' own random sequence (each stage's set-up starts it from 1).
struct SparkPoolForTests
{
    int nOldest;
    int nNext;
    int nLive;
};
SparkPoolForTests Sparks_GetPoolForTests(void);
const SparkRecord& Sparks_GetRecordForTests(int nSlot);
void Sparks_SetRecordForTests(int nSlot, const SparkRecord& record);
void Sparks_SetPoolForTests(int nOldest, int nNext, int nLive);
int Sparks_GetDrawnForTests(void);
void Sparks_SeedForTests(unsigned int uSeed);
