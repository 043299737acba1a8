// Dirt and scrapes on the players' cars. So far the wall-scrape count that the wall collision
// feeds, recorded, and the seams the particles and the effects manager call, which do nothing
// yet: the deposits of mud, snow and dust that reach a car, and the per-frame painting.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// Counts a wall scrape on corner nCorner (0..3) of player nPlayer's car; xValue 16.16.
void MuddyCar_CountHit(int nPlayer, int nCorner, int32_t xValue);

// The deposit counters of a car: its left and right sides, its rear and its front.
#define MUDDYCAR_LEFT 0
#define MUDDYCAR_RIGHT 1
#define MUDDYCAR_REAR 2
#define MUDDYCAR_FRONT 3
// Material thrown by player nPlayer's wheels reaches its car: nAmount onto counter nCounter
// (0..3) at the rate xRate (16.16). Nothing yet.
void MuddyCar_AddMud(int nPlayer, int nCounter, int nAmount, int32_t xRate);
void MuddyCar_AddSnow(int nPlayer, int nCounter, int nAmount, int32_t xRate);
void MuddyCar_AddDust(int nPlayer, int nCounter, int nAmount, int32_t xRate);
// The per-frame painting of the cars: the body alone, or with the dirty wheels. Nothing yet.
void MuddyCar_UpdateAll(void);
void MuddyCar_UpdateAllWithWheels(void);

// Test hooks: the hits counted since the last reset, and the last one.
struct MuddyCarHit
{
    int nPlayer;
    int nCorner;
    int32_t xValue;
};
int MuddyCar_GetHitsForTests(void);
MuddyCarHit MuddyCar_GetLastHitForTests(void);
void MuddyCar_ResetForTests(void);

// Keeps a clean copy of the player's car body texture at the stage start. Counted so far.
void StoreCleanCar(int nPlayer);
// A replay's start: the player's car takes its clean body and wheel textures back. Nothing yet.
void MuddyCar_RestoreCleanCar(int nPlayer);
int MuddyCar_GetStoreCleanCallsForTests(void);

// Per car: its muddy detail has been set up this stage.
#define MUDDY_CARS 8
extern BOOL gboMuddyCarInitialised[MUDDY_CARS];
// At the car's load: the car is not yet identified nor ready for painting. Counted so far.
void InitialiseMuddyCar(int nCarType, int nPlayer);
// Once the car's detail model is built: finds its body texture and sets its colour tables,
// scrapes and wheels up. Counted so far.
void MuddyCar_InitDetailNode(int nPlayer);
// The player's body texture numbers: from nLowNo up to (not with) nHighNo, and the names of the
// textures at both ends. Nothing records them yet: 0, 0 and empty names.
struct MuddyCarTextureRange
{
    int nLowNo;
    int nHighNo;
    const char* pszLowName;
    const char* pszHighName;
};
MuddyCarTextureRange MuddyCar_GetTextureRange(int nPlayer);
int MuddyCar_GetInitialiseCallsForTests(void);
int MuddyCar_GetDetailNodeCallsForTests(void);
