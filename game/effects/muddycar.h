// Dirt and scrapes on the local players' cars: mud, snow and dust thrown up by the wheels are
// painted into the car's own body texture (8-bit palettised or 16-bit), walls scratch its
// sides, its wheels turn muddy or dusty, and a clean copy brings it back for a replay.
//
// Threads: the deposits, wall hits and restores arrive on the tick; they gather there and move
// to the painting side in MuddyCar_TakeFrame, which the frame snapshot calls inside the critical
// section. Painting and the texture upload run on the main thread and write nothing the tick
// reads.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

struct DK_PALETTE_ENTRY;

#define MUDDY_CARS 8
#define MUDDY_CAR_TYPES 14

// The deposit counters of a car: its left and right sides and the two rear counters.
#define MUDDYCAR_LEFT 0
#define MUDDYCAR_RIGHT 1
#define MUDDYCAR_REAR 2
#define MUDDYCAR_FRONT 3

// The three kinds of deposit.
#define MUDDY_MUD 0
#define MUDDY_SNOW 1
#define MUDDY_DUST 2

// ---- The tick side ----

// Counts a wall scrape at scrape start nCorner (0..3) of player nPlayer's car; xValue (16.16)
// is accepted and unused. Others are refused.
void MuddyCar_CountHit(int nPlayer, int nCorner, int32_t xValue);
// Material thrown by player nPlayer's wheels reaches its car: nAmount onto counter nCounter
// (0..3), whose rate (16.16, how far along the region it reaches) becomes xRate.
void MuddyCar_AddMud(int nPlayer, int nCounter, int nAmount, int32_t xRate);
void MuddyCar_AddSnow(int nPlayer, int nCounter, int nAmount, int32_t xRate);
void MuddyCar_AddDust(int nPlayer, int nCounter, int nAmount, int32_t xRate);
// A replay's start: the player's car takes its clean body and wheels back (done by the next
// frame, on the main thread); its deposits are dropped.
void MuddyCar_RestoreCleanCar(int nPlayer);

// ---- The hand-over, inside the critical section ----

// Moves what the ticks gathered (deposits, hits, restores, the wheels' counts, reversing) to
// the painting side.
void MuddyCar_TakeFrame(void);

// ---- The main thread ----

// Per car: its muddy detail has been set up this stage.
extern BOOL gboMuddyCarInitialised[MUDDY_CARS];
// At the car's load: reads its region file, sets its layout, areas and tuning; the car is not
// identified nor ready until its detail model is set up.
void InitialiseMuddyCar(int nCarType, int nPlayer);
// Once the car's detail model is built: finds its body texture and sets its colour tables,
// scrapes and wheels up.
void MuddyCar_InitDetailNode(int nPlayer);
// Keeps a clean copy of the player's body texture (one player only).
void StoreCleanCar(int nPlayer);
// The per-frame painting of the cars: the body alone, or spread over a round of eight turns with
// the dirty wheels every frame. A frame takes a turn for each tick run since the last (one at
// least, the whole round at most), so that slow frames leave no job waiting more than eight
// ticks.
void MuddyCar_UpdateAll(void);
void MuddyCar_UpdateAllWithWheels(void);
// Every wheel of the player back to its clean textures.
void MuddyCar_CleanWheels(int nPlayer);

// The player's car texture numbers: from nLowNo up to (not with) nHighNo, and the names of the
// textures at both ends.
struct MuddyCarTextureRange
{
    int nLowNo;
    int nHighNo;
    const char* pszLowName;
    const char* pszHighName;
};
MuddyCarTextureRange MuddyCar_GetTextureRange(int nPlayer);

// ---- The region file ----

// A region in texture pixels: left x, right edge, top y, bottom edge.
struct MuddyCarRect
{
    int32_t nX;
    int32_t nRight;
    int32_t nTop;
    int32_t nBottom;
};
struct MuddyCarRegions
{
    MuddyCarRect Rear;
    MuddyCarRect Floor;
    MuddyCarRect Left;
    MuddyCarRect Right;
    int32_t nBandTop; // the rear mud band's V limits
    int32_t nBandBottom;
    int nFloor; // how many lines named each
    int nRight;
    int nLeft;
    int nRear;
};
// Reads a car region file of uSize bytes for the car type: every line bounded, the count held to
// the lines present, every coordinate inside the 256-pixel texture. TRUE when the floor, right,
// left and rear counts are all 2; otherwise logged and reported (a NULL file reads nothing).
BOOL MuddyCar_ReadRegions(const void* pData, uint32_t uSize, int nCarType, MuddyCarRegions* pOut);

// ---- Test hooks ----

struct MuddyCarHit
{
    int nPlayer;
    int nCorner;
    int32_t xValue;
};
int MuddyCar_GetHitsForTests(void);
MuddyCarHit MuddyCar_GetLastHitForTests(void);
int MuddyCar_GetStoreCleanCallsForTests(void);
int MuddyCar_GetInitialiseCallsForTests(void);
int MuddyCar_GetDetailNodeCallsForTests(void);
// Every player forgotten (flags, textures, copies, counters), the calls' counts back to 0.
void MuddyCar_ResetForTests(void);
// The painting's own random sequence from the seed.
void MuddyCar_SeedForTests(unsigned int uSeed);

// A texture of the test's own in place of a car's body: nDepth 8 (with its 256-entry palette)
// or 16 (5-6-5 with nGreenBits 6, else 5-5-5; boBGR the field order). The player becomes
// identified and ready with the car type's layout and tuning, the regions as given (trimmed),
// both colour tables and the scratch colour built.
struct MuddyCarCanvas
{
    void* pPixels;
    int32_t nPitch;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nDepth;
};
void MuddyCar_AttachCanvasForTests(int nPlayer, int nCarType, const MuddyCarCanvas& canvas,
                                   const DK_PALETTE_ENTRY* pPalette, int nGreenBits, BOOL boBGR,
                                   const MuddyCarRegions& regions);
// The stamp images (0: not painted): eight mud and snow, then the dust stamp, 32 x 32 each.
void MuddyCar_SetStampsForTests(const uint8_t (*paStamps)[32 * 32]);

// What the painting side holds of a player.
struct MuddyCarState
{
    BOOL boIdentified;
    BOOL boChanged;
    BOOL boSnowReady;
    BOOL boDustReady;
    int32_t aanCounter[3][4];
    int32_t aaxRate[3][4];
    int32_t aanLevel[3][4];
    int32_t anBandLevel[3];
    int32_t anHits[4];
    int32_t anScrapes[4];
    int32_t anLayout[4]; // left vertical, left horizontal, right vertical, right horizontal
    MuddyCarRect Left;   // the side regions as painted (trimmed)
    MuddyCarRect Right;
    MuddyCarRect aExtra[2];
    int32_t nUploads;
    uint8_t auSnowRemap[256];
    uint8_t auDustRemap[256];
    uint8_t uScratchIndex;
    uint16_t uScratchWord;
    uint16_t auProtected[2];
    int32_t anTuning[3][5]; // per kind: side cap, rear cap, band cap, side divisor, rear divisor
};
MuddyCarState MuddyCar_GetStateForTests(int nPlayer);
// Sets a painting-side counter and its rate directly (as a hand-over would).
void MuddyCar_SetCounterForTests(int nPlayer, int nKind, int nCounter, int32_t nValue,
                                 int32_t xRate);
void MuddyCar_SetLevelForTests(int nPlayer, int nKind, int nCounter, int32_t nLevel);
void MuddyCar_SetReversingForTests(int nPlayer, BOOL boReversing);
// One pass of one kind's stamps (MUDDY_*), of the scrapes, of the upload.
void MuddyCar_PaintKindForTests(int nPlayer, int nKind);
void MuddyCar_ScrapeForTests(int nPlayer);
void MuddyCar_UploadForTests(int nPlayer);

// The wheels as the wheel pass sees them.
struct MuddyCarWheelState
{
    BOOL boSwitching;
    BOOL aboClean[4];
    BOOL aboDusty[4];
    BOOL aboMuddy[4];
    int32_t anTreadTexture[4]; // the tread and blur faces' textures now
    int32_t anBlurTexture[4];
    int32_t anArchFrame[4];    // 1..4, 0 before the first pass
    int32_t anGroupSize[4][4]; // vertices of each wheel's corner groups
};
MuddyCarWheelState MuddyCar_GetWheelStateForTests(int nPlayer);
// The painting side's counts of a wheel, as a hand-over leaves them.
void MuddyCar_SetWheelCountsForTests(int nPlayer, int nWheel, int32_t nMud, int32_t nDust,
                                     int32_t nClean);
// One wheel pass of the player.
void MuddyCar_WheelPassForTests(int nPlayer);
// The wheels set up from the body actor's children as the car's load does, with the texture
// names given by slot (apszNames[slot], nNames of them) in place of the engine's table, and the
// wheel image ids clean, clean blurred, muddy, muddy blurred, dusty, dusty blurred (a clean id
// of -1 keeps the model's own).
struct DK_ACTOR;
void MuddyCar_InitialiseWheelsForTests(int nPlayer, int nCarType, DK_ACTOR* pBody,
                                       const char* const* apszNames, int nNames,
                                       const int32_t anIds[6]);
