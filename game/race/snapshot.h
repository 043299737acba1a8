// The developer's free camera ("snapshot mode"): one extra camera per player, flown about the
// car by keys while the game runs, and a render pass that shows it in the players' viewports.
// Nothing in the game calls the tick (Snapshot_Update) or the frame (Snapshot_Render): a
// developer wires them in by hand to look at a stage from anywhere.
//
// The keys, read from the keyboard directly: keypad / switches the mode on (each player's eye
// 8.0 along x and 4.0 above the car, aimed at the car), keypad * off; V flips between the free
// cameras and the players' own; T and F fly the first player's camera forward and back along
// its view; R aims back at the car; the controller's directions move the eye, or with the
// space bar held the aim point, 0.1 a tick (0.5 with X held); S takes a screen shot; the first
// player's controller bit 6 switches the effects on.
//
// The tick keeps the eyes, the aim points and the views; the frame copies them inside the
// engine's critical section, makes the free cameras on first need and draws with the section
// left, as the display functions do.
#pragma once

#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"
#include "engine/pc/display/dk_surf.h"

struct DK_ACTOR;

#define SNAPSHOT_PLAYERS 2

// The view switch: the free cameras, or the players' own cameras.
#define SNAPSHOT_VIEW_FREE 0
#define SNAPSHOT_VIEW_PLAYER 1

// The screen shots are numbered 0 to 9999 ("shot0000.bmp" in the hard disk's folder); the
// count then starts over.
#define SNAPSHOT_MAX_SHOTS 10000

// One tick: the keys, the eyes and aim points, the views.
void Snapshot_Update(void);
// One frame through the free cameras (or the players' own, by the view switch), presented;
// a screen shot asked for since the last frame is written from it before it is presented.
void Snapshot_Render(void);
// Whether snapshot mode is on (the frame then draws over what the free camera left).
BOOL Snapshot_IsEnabled(void);

// What Snapshot_Render calls around the drawing, one member a callee, so that a test can put
// recording fakes in their place. The defaults are the real functions.
struct SnapshotCallees
{
    void (*EnterCriticalSection)(void);
    int (*ExitCriticalSection)(void);
    // The race overlay and the split panel of the player's view.
    void (*DrawRaceOverlay)(int nPlayer);
    // The effects updated and drawn for the camera.
    void (*DrawEffects)(DK_ACTOR* pCamera, int nPlayer);
    int (*Render3D)(DK_ACTOR* pRoot, DK_ACTOR* pCamera, const DK_RECT* pRect, DK_ACTOR* pCar,
                    DK_ACTOR* pCarRoot, int nPass);
    void (*Present)(void);
};
SnapshotCallees& Snapshot_Callees(void);

// Test hooks: the module's words, and every word and callee back to its start (the free
// cameras forgotten, not destroyed).
struct SnapshotStateForTests
{
    BOOL boEnabled;
    int nViewSwitch;
    BOOL boEffects;
    int nShotCount;         // the next screen shot's number
    char szPendingShot[16]; // the name the next frame writes, "" when none is asked for
    DK_VECTOR aEye[SNAPSHOT_PLAYERS];
    DK_VECTOR aAim[SNAPSHOT_PLAYERS];
    DK_MATRIX aView[SNAPSHOT_PLAYERS];
    DK_ACTOR* apCamera[SNAPSHOT_PLAYERS];
    DK_RECT aViewport[SNAPSHOT_PLAYERS]; // the last frame's
};
SnapshotStateForTests Snapshot_GetStateForTests(void);
void Snapshot_ResetForTests(void);
