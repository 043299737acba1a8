// The podium: after the last stage of a championship or rally the race flow loads the country's
// podium stage and plays three short replays, third place's first, then shows the three best
// placed drivers' names until a key or the end of its time. This module loads the replays
// ("<stem>1.REP" to "<stem>3.REP" beside the stage), keeps the shells of the two standing cars
// (loaded cars 1 and 2) placed toward the camera, tells the race flow when the replays are over
// and draws the overlay: the place and name of the driver whose replay plays, then the three.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/include/dk_types.h"

struct DK_ACTOR;
struct DK_FONT;
struct DK_SURFACE;
struct DamageVertexList;
struct ReplayHeader;

#define PODIUM_REPLAYS 3
#define PODIUM_CARS 2
// The standing cars' actor whose shell child (attribute 111) is placed toward the camera.
#define PODIUM_CAR_ACTOR_ID 5
#define PODIUM_SHELL_ATTRIBUTE 111

// The replays by place, first place's first; NULL where the file did not load. They are the
// race flow's podium slots (Replay_GetPodiumSlot), and the replay module's blocks: they live until
// the stage's heaps are reset, when the podium forgets them.
extern ReplayHeader* gapPodiumReplay[PODIUM_REPLAYS];

// At the start of a podium stage: nothing loaded, nothing found.
void Podium_Init(void);
// While the stage loads, from its base path: replay n (1 to 3) is the path up to its first "."
// (the whole path when it has none) with "<n>.REP" after it; a name too long for the podium's
// buffer loads nothing.
void Podium_LoadReplays(const char* pszBasePath);
// The replay file name of replay nReplay for the base path into pszOut (uSize bytes); FALSE,
// with pszOut empty, when it does not fit.
BOOL Podium_MakeReplayName(const char* pszBasePath, int nReplay, char* pszOut, size_t uSize);
// While the stage loads, once the cars are: each standing car's actor 5 and the two vertex lists
// of its first shell child, from the shell model's first and second levels. A car without one
// keeps empty lists, and nothing of it is reshaped.
void Podium_FindCarNodes(void);
// The race flow gives up a replay that cannot start (nSlot 0 to 2): the podium goes on as if its
// file had not loaded.
void Podium_DropReplay(int nSlot);
// TRUE when the first place's replay did not load, or has played to its end and stopped.
BOOL Podium_IsReplayDone(void);
// Once per frame on the podium stage: the shells toward player 1's camera, and the overlay.
void Podium_Draw(void);

// Where the two local players stand in the championship by total time: both among the first
// three; player 1 ahead of player 2; player 1 outside the first three. Nothing asks them yet.
BOOL Podium_AreBothPlayersPlaced(void);
BOOL Podium_IsPlayerOneAhead(void);
BOOL Podium_IsPlayerOneUnplaced(void);

// Test hooks: what Podium_IsReplayDone answers (until the next Podium_ResetForTests); the module
// back to its first state; the printing the overlay's texts go through (DkPrintTextScaled unless
// replaced; null puts it back); a standing car's actor and its lists (0 list A, the reshaped one,
// 1 list B, its source).
void Podium_SetReplayDoneForTests(BOOL boDone);
void Podium_ResetForTests(void);
typedef int32_t (*PODIUM_PRINT_FN)(int32_t xX, int32_t xY, const char* pszText, DK_FONT* pFont,
                                   DK_SURFACE* pSurface, const uint8_t* pColour,
                                   int nJustification);
void Podium_SetPrinterForTests(PODIUM_PRINT_FN pfnPrint);
DK_ACTOR* Podium_GetCarActorForTests(int nCar);
const DamageVertexList* Podium_GetVertexListForTests(int nCar, int nList);
