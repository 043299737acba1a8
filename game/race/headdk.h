// The in-car view: the driver's seat with the dashboard, the steering wheel, the driver's arms
// and two windscreen wipers, all hanging under the car's body model, seen from a head that lags
// behind the car's motion. The interior models are loaded per player with the car (from the car
// loader, while the interior view is on); the camera director starts, ticks and stops the view
// (camera type 3) and switches the driver's colours as the views inside the car come and go.
//
// Everything here but the loading runs inside the tick: 16.16 fixed point and DkRand only.
#pragma once

#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"

struct CameraView;
struct CarBody;
struct DK_ACTOR;

#define HEAD_PLAYERS 2
// Car types 0..13 have their own interior; any other takes the fallback row.
#define HEAD_CAR_TYPES 14
#define HEAD_WIPER_CURVE 31

// The interior's files of a car type (under INTERIOR_FOLDER) and what loading them logs: the
// interior line and, for some types, a second line for the dashboard (NULL: none).
#define INTERIOR_FOLDER "OBJECTS\\CARS\\INTERIORS\\"
#define INTERIOR_WIPER_FILE "WIPER37.C3D"
struct InteriorFiles
{
    const char* pszLog;
    const char* pszDashLog;
    const char* pszDashboard;
    const char* pszWheel;
    const char* pszLeftArm;
    const char* pszRightArm;
};
// The row of car type nCarType: types 0..13 their own, any other the fallback row.
const InteriorFiles* HeadCam_GetInteriorFiles(int nCarType);

// The hand's trip to the lever and back (the arms' state word).
#define HAND_ON_WHEEL 0
#define HAND_TO_LEVER 1
#define HAND_AT_LEVER 2
#define HAND_TO_WHEEL 3

// The interior's actors, in the order of the record's actor fields.
#define HEAD_INTERIOR_ACTORS 6
// An interior actor's place as the tick set it: the point in the car's frame and the turns
// about x, y and z (4096 a turn).
struct HeadPlacement
{
    DK_VECTOR At;
    int16_t anTurns[3];
    BOOL boSet;
};

// A player's interior: its actors (NULL where a model failed to load), the car type its rows
// were taken for (the fallback row's index for another type), the wheel's point and the arms'
// base, the wipers, the steering wheel's angle and the hand's state. The tick decides the
// actors' places and whether the wipers show; the frame puts them on the actors it draws
// (HeadCam_PlaceForFrame), so that no tick moves an actor while a frame draws it.
struct HeadInterior
{
    DK_ACTOR* paDashboard;
    DK_ACTOR* paWheel;
    DK_ACTOR* paLeftArm;
    DK_ACTOR* paRightArm;
    DK_ACTOR* paWiperRight;
    DK_ACTOR* paWiperLeft;
    int nCarType; // the car type as given
    int nRow;     // 0..HEAD_CAR_TYPES, the fallback row last
    DK_VECTOR WheelPoint;
    DK_VECTOR ArmBase;
    DK_VECTOR GloveOffset;
    DK_VECTOR HandPosition; // the right arm's place on its way to the lever
    BOOL boGlove;
    BOOL boVerticalSplit; // two players side by side
    int32_t nWiperStep;
    int32_t anWiperAngle[2]; // right, left: as last set, 4096 a turn
    BOOL boWipersRun;        // the wiper state word
    BOOL boWipersShown;      // the wipers are drawn (in rain and snow)
    int16_t nWheelAngle;     // 4096 a turn
    int16_t nLastSteer;      // the front wheels' angle last tick
    int nHandState;          // the arms' state word: HAND_*
    int nHandCount;          // ticks left at the lever
    int nInteriorColour;     // the colour indices last set on the interior and the car
    int nCarColour;
    HeadPlacement aPlaced[HEAD_INTERIOR_ACTORS];
};
extern HeadInterior gaHeadInterior[HEAD_PLAYERS];

// The head's motion: its own rows (side, up, forward, in the world) that follow the car's with
// a lag, its offset from the seat (in the car's frame, at most 0.1 long), its lean about the
// car's up row, and the matrix the view is built from.
struct HeadMotion
{
    CameraView* pView;
    const CarBody* pBody;
    DK_MATRIX Head;     // the rows the view takes, tilted and leaned
    DK_MATRIX Idle;     // the idle pose
    DK_VECTOR Position; // the head's place relative to the seat
    DK_VECTOR Offset;
    DK_VECTOR aRows[3]; // side, up, forward
    DK_VECTOR LastVelocity;
    int32_t xLimitLow;  // -1.0
    int32_t xLimitHigh; // -0.5
    int32_t xFollow;    // the up row's follow rate of the last update
    int16_t nLean;      // 4096 a turn
    int32_t nTicks;     // updates since the reset
    int32_t nIdleTicks;
    BOOL boActive;
    BOOL boIdle;
};
extern HeadMotion gaHeadMotion[HEAD_PLAYERS];

// Loads player nPlayer's interior for a car of type nCarType under the car's body model, while
// the interior view is on (gboDoInterior); the models come from the disc.
void InitialiseHead(DK_ACTOR* pCarBody, int nCarType, int nPlayer);
// Forgets every player's interior actors (the car data's destructor: the models go with the
// heaps).
void HeadCam_FreeInterior(void);

// Type 3 starts on the record for the car type; each tick (boHold as for the car-mounted views:
// the head takes the car's rows at once); leaving type 3 stops it.
void HeadCam_Start(CameraView* pView, int nCarType);
void HeadCam_InitPlayerView(CameraView* pView);
void HeadCam_Update(CameraView* pView, BOOL boHold);
void HeadCam_Stop(int nPlayer);
// The driver's colours: nFirst 1 gives the interior the player's own colour (else the shared
// default); nSecond 1 takes the car's colour away (-1), 0 gives it the player's own.
void HeadCam_SetDriverColours(int nPlayer, int nFirst, int nSecond);

// A preset of the view's values (A 1.0, D 0.625, B 0.1), and five entry points of the view that
// do nothing (the last answers 0). Nothing calls them.
void HeadCam_PresetViewValues(CameraView* pView);
void HeadCam_Open(void);
void HeadCam_Close(void);
void HeadCam_Draw(int nPlayer);
void HeadCam_Pause(int nPlayer);
int HeadCam_IsLookingAround(int nPlayer);

// The head: back to its start, one tick (boFollow clear: the idle pose), and the update proper.
void HeadMotion_Reset(HeadMotion* pHead);
void HeadMotion_Step(HeadMotion* pHead, const CarBody* pBody, int nPlayer, BOOL boFollow);
void HeadMotion_Update(HeadMotion* pHead, const CarBody* pBody, int nPlayer);

// The wipers of player nPlayer in the stage's weather (they run only in types 3 and 4) and its
// severity, and the wheel and arms.
void HeadCam_UpdateWipers(int nPlayer, int nWeather, int nSeverity);
void HeadCam_UpdateInterior(int nPlayer);
// Every player's interior actors placed and the wipers shown or hidden as the ticks last set
// them: by the frame, inside the critical section (and by the stage's loading).
void HeadCam_PlaceForFrame(void);
// Test hook: every player's interior and head back to nothing loaded.
void HeadCam_ResetForTests(void);
