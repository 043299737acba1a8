// The display functions of the game states: the 2D screens of the entry states and the frame of
// the running states. A running state's frame blends the scene between the last two ticks and
// takes the frame's copy of the tick's other values (the frame snapshot) inside the engine's
// critical section, then draws every viewport from the snapshot with the section left, so a
// long frame never holds a tick back.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"
#include "engine/pc/display/dk_surf.h"
#include "game/hud/osd.h"
#include "game/vehicle/carmodel.h"

int32_t DispStateNone(void);
int32_t DispInitGame(void);
int32_t DispWelcome(void);
int32_t DispSetupRepair(void);
int32_t DispRace(void);
int32_t DispSchool(void);
int32_t DispEndStage(void);
int32_t DispExitPan(void);
int32_t DispPause(void);
int32_t DispLeaveGame(void);

#define DISP_PLAYERS 2

// The start sequence's phase as the frame draws it.
#define DISP_START_NONE 0
#define DISP_START_WAIT 1
#define DISP_START_LIGHTS 2
#define DISP_START_RUN_IN 3

// What a frame reads of the tick besides the blend, copied inside the critical section.
struct DISP_FRAME_SNAPSHOT
{
    int32_t nState;   // the game state whose display runs
    int32_t nPlayers; // gNumberOfPlayers
    int32_t xFraction;
    BOOL aboFinished[DISP_PLAYERS];
    int32_t anStartHold[DISP_PLAYERS];
    int32_t anStartPhase[DISP_PLAYERS];
    int32_t anLightsLeft[DISP_PLAYERS];
    int32_t anLightTicks[DISP_PLAYERS];
    int32_t anRunIn[DISP_PLAYERS];
    int32_t nStepTicks;
    int16_t anSplitIndex[DISP_PLAYERS];
    int32_t anCameraType[DISP_PLAYERS];
    // Each car's body dummy and body actors: a replay's restored car state rewrites the records
    // that hold them on the tick.
    DK_ACTOR* apCarActors[MAX_CARS][2];
    BOOL boEndStageSelected; // the end-of-stage screens run
    // The host knows every network player ready for the start (a guest never does: it only
    // hears that the start has come).
    BOOL boNetworkReady;
    // The game data's graphics options (the co-driver's icons, the display level), which the
    // pause menu's display page changes on the tick.
    uint8_t uGraphicsOptions;
    // The stage's kind and country, which the tick's step onto the next stage changes while the
    // frames of the way out still draw this one.
    BOOL boSuperSpecial;
    int32_t nCountry;
    // Each view's on-screen display values (Osd_PrepareView).
    OsdViewState aOsdView[DISP_PLAYERS];
};
extern DISP_FRAME_SNAPSHOT gDispFrame;

// Each player's viewport of the frame (one of the stage's rectangles).
extern DK_RECT gaPlayerViewport[DISP_PLAYERS];
// The debug overlay (frame rate, the OSD's debug lines) over the frame.
extern BOOL gboDebugOverlay;

// The frame snapshot, taken inside the critical section right after the blend; it also makes the
// changes to the scene's actors that the ticks asked for since the last.
void Disp_TakeFrameSnapshot(int32_t xFraction);

// Changes to the scene's actors that a tick makes (a podium car put on show, a car moved out of
// sight): the actor tree is the frame's, which walks it while it draws, so they wait for the
// next frame's snapshot and are made there in the order asked. The actors must stay until then:
// the requests are dropped when a stage is set up.
void Disp_ChangeActorParent(DK_ACTOR* pActor, DK_ACTOR* pParent);
void Disp_SetActorAlwaysDraw(DK_ACTOR* pActor, uint8_t uValue);
void Disp_SetActorPosition(DK_ACTOR* pActor, const DK_VECTOR* pPosition);
// Drops the requests not made yet (their actors go with the stage).
void Disp_DropActorChanges(void);

// Draws every viewport of the frame from the snapshot: one, or the two players' in a
// two-player race or pause. With boFlip the frame is flipped; with boStartLights the first
// viewport shows the start's waiting text, light or run-in.
void Disp_RenderFrame(BOOL boFlip, BOOL boPauseLayer, BOOL boStartLights);
// Frames rendered since the program started (any thread may ask).
int32_t Disp_GetFrameCount(void);
// A recorder of one scene for each player: 7,500 frames, 15,000 at 50 ticks a second.
void Disp_AllocReplayStates(void);
// Loads the image file into pSurface, or with boCreate into a new surface (colour-keyed with
// boKeepColourKey); NULL when the file is missing or empty.
DK_SURFACE* LoadImageToSurface(DK_SURFACE* pSurface, const char* pszPath, BOOL boCreate,
                               BOOL boKeepColourKey, int nLoadKind);
void Disp_NoOp(int nPlayer);
void NoteTextureLoaded(void* pTexture);

struct DK_FONT;
// The results screens' fonts, loaded for the screen's width by LoadResultFonts: headings,
// names and times, the options not chosen.
extern DK_FONT* gpTitleFont;
extern DK_FONT* gpResultFont;
extern DK_FONT* gpResultGrFont;
// From "fonts\<size>\" under the game root: "result.fon" and "resultgr.fon" by the width (320,
// 512 or 640, else 800), "title.fon" by the width (320, 512, else 640: there is no 800 title).
void LoadResultFonts(void);

// Test hooks: what the last Disp_RenderFrame drew, and a fresh start.
struct DispFrameRecord
{
    BOOL boDrawn; // FALSE: returned at once
    int nViewports;
    DK_RECT aViewports[DISP_PLAYERS];
    int nFadeAlpha;    // the fade layer's alpha, -1 none
    int nStartPhase;   // DISP_START_* drawn, or DISP_START_NONE
    int nLightAlpha;   // the light or run-in light's alpha
    DK_RECT lightRect; // where it was drawn
    int nLightSource;  // the countdown light's source rectangle (0..4), -1 none
    int nWaitText;     // the start wait's text number, 0 none
    int nFinishCalls;  // Osd_DrawFinish calls
    int nRenders;      // DkRender3D calls
};
DispFrameRecord Disp_GetFrameRecordForTests(void);
// Test hook: the scenes Disp_RenderFrame has drawn (a pause draws its frozen scene once).
int Disp_GetScenesRenderedForTests(void);
void Disp_ResetForTests(void);
