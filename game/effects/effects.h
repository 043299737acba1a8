// The effects of the wheels and the effects manager.
//
// Particles: every car's wheels throw what their surface gives (surface.h): mud clots, gravel,
// grass, leaves, mulch, dry mud, splashes, and clouds of dust, gravel dust, sand and snow. Each
// player keeps a ring of 100 particles, spawned and moved on the tick; the frame draws copies of
// them (the display records) placed between the last two ticks, as camera-facing 3D bitmaps,
// far ones first: up to 100 of a player's in its own viewport, 30 in another's. A thrown clot
// or snow clump that meets the car's side or rear box is reported to the muddy cars with that
// side's counter.
//
// Tyre marks: a wheel that slides hard on a surface that takes marks lays a strip behind it,
// a ring of 80 marks a wheel, drawn as translucent quads between marks laid on consecutive ticks
// and fading after 1,240 ticks. A small table of exhaust back-fires is reset at the stage start.
//
// The manager (Effects_InitialiseStage, Effects_Tick, Effects_Update, Effects_DrawSky,
// Effects_DrawFadeRect, Effects_Draw) sets up, steps and draws the effect modules of a stage in
// a fixed order: particles and marks, sparks (sparks.h), shadows, weather, car lights, muddy
// cars and the sky.
//
// Threads: the particles and marks are the tick's. Everything the frame draws of them (the
// display records, the marks, the cars' wall-impact records) is copied by
// Effects_TakeFrameSnapshot inside the engine's critical section; the frame reads only the
// copies. The random draws come from a sequence of the module's own (DkRandNext), so that the
// effects, on or off by the hardware, never move the game's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"
#include "engine/pc/display/dk_surf.h"

struct DK_ACTOR;
struct DK_TEXTURE;

#define EFFECTS_PLAYERS 8
#define EFFECTS_WHEELS 4
#define EFFECTS_PARTICLES 100
#define TYRE_MARKS 80
#define BACK_FIRES 8

// The particle kinds (the numbers the spawners emit).
#define PK_NONE 0
#define PK_DUST 1
#define PK_MUD 2
#define PK_CAR_DUST 3
#define PK_DRY_SNOW 5
#define PK_SNOW_CLOUD 6
#define PK_LOOSE_SAND 7
#define PK_SPLASH 8
#define PK_GRASS1 13
#define PK_GRASS2 14
#define PK_YELLOW_GRASS 15
#define PK_LEAVES 16
#define PK_MULCH 17
#define PK_GREY_GRAVEL 21
#define PK_GREY_GRAVEL_DUST 22
#define PK_RED_GRAVEL 23
#define PK_RED_GRAVEL_DUST 24
#define PK_DRY_MUD 26
#define PK_WALL_DEBRIS 27
#define PARTICLE_KINDS 28

// The image families, each loaded when its survey total is non-zero.
enum EffectsFamily
{
    EF_DUST,
    EF_MUD_CLOTS,
    EF_MUD_SPLATS,
    EF_CAR_DUST,
    EF_DRY_SNOW,
    EF_SNOW_CLOUD,
    EF_LOOSE_SAND,
    EF_SPLASH,
    EF_GRASS1,
    EF_GRASS2,
    EF_YELLOW_GRASS,
    EF_LEAVES,
    EF_MULCH,
    EF_GREY_GRAVEL,
    EF_RED_GRAVEL,
    EF_GREY_GRAVEL_DUST,
    EF_RED_GRAVEL_DUST,
    EF_DRY_MUD,
    EFFECTS_FAMILIES
};
#define EFFECTS_FAMILY_IMAGES 8

// One particle of a player's ring.
struct EffectParticle
{
    DK_VECTOR Position;
    DK_VECTOR PrevPosition;
    DK_VECTOR Velocity; // a tick's move
    int32_t xSize;      // half the sprite's side
    int32_t xGrowth;    // added to the size each tick
    int32_t nLife;      // ticks left
    int32_t nAlphaStep; // the alpha lost each tick
    int32_t xGround;    // the height it lands at (thrown kinds), INT32_MIN: none
    uint8_t uKind;      // PK_; PK_NONE when free
    uint8_t uImage;     // in its kind's family
    uint8_t uBrightness;
    uint8_t uAlpha;
    uint8_t uMirror;
};

// A particle as the frame draws it: its place between the last two ticks. Bit 0 of uFlags
// marks it shown.
struct EffectDisplay
{
    DK_VECTOR Position;
    int32_t xSize;
    const DK_TEXTURE* pTexture;
    uint8_t uGrey;
    uint8_t uAlpha;
    uint8_t uFlags;
    uint8_t uMirror;
};
#define EFFECT_SHOWN 0x01

extern EffectParticle gaParticles[EFFECTS_PLAYERS][EFFECTS_PARTICLES];
extern EffectDisplay gaParticleDisplay[EFFECTS_PLAYERS][EFFECTS_PARTICLES];

// One tyre mark: the strip's two edges, its age in ticks, its alpha, the effects step that
// laid it, and its colour.
struct TyreMarkRecord
{
    DK_VECTOR Left;
    DK_VECTOR Right;
    int32_t nAge;
    uint8_t uIntensity;
    int32_t nActive;
    int32_t nFrame;
    uint8_t auColour[4];
};
struct WheelMarks
{
    TyreMarkRecord aRecords[TYRE_MARKS];
    int32_t nNewest;
    int32_t nCount;
    BOOL boMarking; // a mark laid this tick
};
extern WheelMarks gaWheelMarks[EFFECTS_PLAYERS][EFFECTS_WHEELS];

// What the per-player update keeps of each wheel: its world point (where it throws from) this
// tick and the tick before, its contact point and surface of the last update, the ticks it has
// touched the ground in a row, its sand timer, and the counts the muddy wheels read.
struct EffectWheel
{
    DK_VECTOR Point;
    DK_VECTOR PointTickBefore;
    DK_VECTOR PrevContact;
    int16_t nPrevSurface;
    int32_t nGroundTicks;
    int32_t nSandTimer;
    int32_t nMudCount;
    int32_t nDustCount;
    int32_t nCleanCount;
};
struct EffectPlayer
{
    EffectWheel aWheel[EFFECTS_WHEELS];
    int32_t nWheelsOnGround;
    int32_t nStepCounter;
    int32_t nNextSlot; // the slot the next particle takes
    int32_t xNearFactor;
    int32_t xFarFactor;
    BOOL boWallImpactPending;
    int32_t nWallCorner;
    int32_t xWallValue;
};
extern EffectPlayer gaEffectPlayer[EFFECTS_PLAYERS];

// ---- Particles ----

// The stage's set-up: mud brightness, whether effects run (gboDoEffects, decided by the stage
// loading, is read), the images, the stores, the wheel factors, the back-fires.
void InitializeEffects(void);
// The image families of the surfaces the survey found, by the stage's country.
void Effects_LoadImages(void);
// A family's image (NULL when not loaded), and how many it has.
const DK_TEXTURE* Effects_GetFamilyImage(int nFamily, int nImage);
int Effects_GetFamilyCount(int nFamily);
// One simulation tick of every car's effects (nothing unless effects run).
void Effects_StepAll(void);
void Effects_UpdatePlayer(int nPlayer);
// After the tick: every car's particles moved one step.
void Effects_UpdateAll(void);
void Effects_UpdateParticles(int nPlayer);
// The player's display records at the tick fraction (16.16).
void Effects_InterpolateParticles(int nPlayer, int32_t xFraction);
// The particles and tyre marks of every player into the viewport of nViewPlayer.
void Effects_DrawAll(int nViewPlayer);
void Effects_DrawForPlayer(int nPlayer, int nViewPlayer);
// Asks for wall-impact particles at corner nCorner (0..3) of player nPlayer's (0..7) car at
// its next update; xValue 16.16. Others are refused.
void Effects_QueueWallImpact(int nPlayer, int nCorner, int32_t xValue);
// The player's near and far wheel contact factors from its wheel geometry.
void SetupWheelFactors(int nPlayer);
// Every particle of every player freed.
void KillAllEffectStuff(void);
// The mud particles' brightness (0: as the scene light gives).
int Effects_GetMudBrightness(void);

// Spawns n (the wheel spawner's count rule) particles of the kind at the player's wheel; the
// count it used.
int Effects_SpawnAtWheel(int nPlayer, int nWheel, int nKind, int nValue, int32_t xSlipLimit);
// The count rule alone: v the sample value, xSecondSlip the wheel's second slip measure, with
// the random draw r (which it takes only when needed from the sequence).
int Effects_SpawnCount(int nValue, int32_t xSecondSlip, int32_t xSlipLimit);
// Takes the next slot of the player's ring for a particle of the kind at the point with the
// velocity; NULL when the player is out of range.
EffectParticle* Effects_NewParticle(int nPlayer, int nKind, const DK_VECTOR& point,
                                    const DK_VECTOR& velocity);
// Frees a particle: cleared, its height -100.0, its display record not shown.
void Effects_FreeParticle(int nPlayer, int nSlot);

// ---- Tyre marks and back-fires ----

void Effects_ResetTyreMarks(void);
void Effects_UpdateTyreMarks(int nPlayer);
void Effects_DrawTyreMarks(int nPlayer);
void InitBackFires(void);
void Effects_ClearBackFires(void);
void Effects_StepBackFires(void);
// Fills the next back-fire at the car's exhaust when the engine value difference reaches 0.6
// and nothing blocks it. Nothing calls it in the game.
void Effects_TriggerBackFire(int nCar, int32_t xEngineDifference);
struct BackFireRecord
{
    DK_VECTOR Position;
    DK_VECTOR aCorner[2];
    uint8_t uAlpha;
    int32_t nNext;
};
struct BackFireState
{
    BackFireRecord aRecords[BACK_FIRES];
    int32_t nCount;
    int32_t nCoolDown;
    int32_t nToggle;
    int32_t nNext;
    BOOL aboCarFlag[EFFECTS_PLAYERS];
    BOOL boBlocked;
};
const BackFireState& Effects_GetBackFiresForTests(void);

// ---- The manager ----

// Set by Effects_CheckHardware: the device can draw the translucent effects (its capability
// answers and the hardware type is not 3).
extern BOOL gboEffectsCapable;
// The stage loading's checks, before the glow textures and the effects' set-up.
void Effects_CheckHardware(void);
// The stage's effects set-up with player 1's camera, once the track objects exist: shadows,
// particles and marks, weather, each car's lights, sparks, the fade flags and the screen's
// inverse size, each announced in the log.
void Effects_InitialiseStage(DK_ACTOR* pCamera);
// At the end of every mechanics tick: the particles and marks, and the night sky.
void Effects_Tick(void);
// The frame's copy of what it draws, inside the critical section: each car's display records at
// the tick fraction, the marks, the wall-impact records and the few tick words the drawing reads.
void Effects_TakeFrameSnapshot(int32_t xFraction);
// Once a viewport pass, on the main thread: shadows, weather, muddy cars, sparks and lights.
// Nothing in the pause state.
void Effects_Update(void);
// The sky of the viewport.
void Effects_DrawSky(DK_ACTOR* pCamera, int nPlayer);
// The fade rectangle of player nPlayer's car (0..1) over pRect (the whole screen when NULL).
void Effects_DrawFadeRect(int nPlayer, const DK_RECT* pRect = nullptr);
// The viewport's effects: sparks, particles and marks, weather, lights, shadows, lightning, the
// podium's shadows or the super special shell, the network lines.
void Effects_Draw(int nPlayer);
// The network debug lines between car 0 and each remote car (a network game only).
void Effects_DrawNetworkLines(void);
// The uncalled fade steppers of car nCar's (0..7) fade byte.
int Effects_FadeUp(int nCar);
void Effects_FadeFull(int nCar);
void Effects_FadeDown(int nCar);
// The screen's inverse width and height, 16.16.
extern int32_t gxInvScreenWidth;
extern int32_t gxInvScreenHeight;
extern BOOL gaCarFadeDone[EFFECTS_PLAYERS];

// The screen position of a point that moves with an actor: the position of pActor's world
// matrix plus pOffset (NULL: none), projected through pCamera (Sky_ProjectPoint) and written to
// pOut[0] and pOut[1] as 16.16 fractions of the screen's width and height. Returns the point's
// depth, its distance along the camera's forward row (16.16, negative behind the camera); the
// position is written only for a point in front of the camera. Without an actor or a camera
// the result is EFFECTS_NO_DEPTH and nothing is written.
#define EFFECTS_NO_DEPTH (-9999 * 0x10000)
int32_t Effects_ProjectToScreen(const DK_ACTOR* pActor, const DK_ACTOR* pCamera, int32_t* pOut,
                                const DK_VECTOR* pOffset);

// Seams of the modules later work fills in call this with their name.
void Effects_NoteSeam(const char* pszName);

// Test hooks.
// The wall-impact requests since the last reset, and the last one.
struct EffectsWallImpact
{
    int nPlayer;
    int nCorner;
    int32_t xValue;
};
int Effects_GetWallImpactsForTests(void);
EffectsWallImpact Effects_GetLastWallImpactForTests(void);
int Effects_GetInitialiseStageCallsForTests(void);
// Records the seams' names in the order called while pNames is set (NULL stops it).
void Effects_RecordSeamsForTests(std::vector<std::string>* pNames);
// Starts the module's random sequence from a seed (each stage's set-up starts it from 1).
void Effects_SeedForTests(unsigned int uSeed);
// What the last drawings did: the particles drawn into the viewport by player (their order
// as drawn, far first), the tyre-mark quads, the fade rectangle's colour (alpha -1: none).
struct EffectsDrawRecord
{
    int anParticles[EFFECTS_PLAYERS];
    int32_t axDepth[EFFECTS_PARTICLES]; // the last list's depths in the order drawn
    int nDepths;
    int nMarkQuads;
    int anLastMarkAlpha[2]; // the last quad's older and newer alpha
    uint8_t auFade[4];
    int nFadeAlpha;
    int nPodiumShadows; // the podium models whose shadows the last drawing asked for
    int anPodiumSlot[3];
    int nLampGlows; // the lamps' glows the last drawing queued
};
EffectsDrawRecord Effects_GetDrawRecordForTests(void);
// The families' loaded state (a family is loaded when its survey total is non-zero, whether
// its files were found or not), and a family marked loaded for a test without its images.
BOOL Effects_IsFamilyLoadedForTests(int nFamily);
void Effects_SetFamilyLoadedForTests(int nFamily, BOOL boLoaded);
// A family's image put in place for a test (no display needed to draw the list).
void Effects_SetFamilyImageForTests(int nFamily, int nImage, const DK_TEXTURE* pTexture);
// The frame's copy of car nCar's wall-impact record, as the sparks left it.
struct WallImpact;
const WallImpact& Effects_GetFrameWallImpactForTests(int nCar);
// Whether the frame's copy holds podium slot nSlot's (0..2) replay as running.
void Effects_SetPodiumRunningForTests(int nSlot, BOOL boRunning);
void Effects_ResetForTests(void);
