// Car lights: brake, tail, reversing and front lamps with their glows, water flicker and broken
// lamps. Each lamp is an outline (a flat translucent polygon in the body's frame, pulled one
// unit toward the camera) and, when it faces the view, a camera-facing glow that fades as the
// car turns side-on. The frame sets the lamps up, places and draws them from its own copy of
// the cars' tick values; only the breakage test runs on the tick, from the damage model.
#pragma once

#include <cstdint>

#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"

struct CarBody;
struct CarMechanics;
struct DK_TEXTURE;

#define LIGHTS_REAR_LAMPS 8
#define LIGHTS_FRONT_LAMPS 8
#define LIGHTS_VIEWS 2

// Rear lamps: 0, 1 brake (stored side, mirror), 2, 3 tail, 4, 5 reversing, 6, 7 extra rear.
struct CarLightRecord
{
    DK_VECTOR aRear[LIGHTS_REAR_LAMPS];   // world positions
    DK_VECTOR aFront[LIGHTS_FRONT_LAMPS]; // headlamps first, then the extra front lamps
    int32_t aboRearFacing[LIGHTS_VIEWS];
    int32_t aboFrontFacing[LIGHTS_VIEWS];
    int32_t axFade[LIGHTS_VIEWS]; // 0 .. just under 1.0
    // Brake, tail, white, dim brake, dim tail, dim white (red, green, blue, alpha).
    const uint8_t* apColour[6];
    // Brake, tail, white and headlamp glows.
    DK_TEXTURE* apGlow[4];
};
// By car number.
extern CarLightRecord gaCarLights[8];

// Once per car of the stage, by the effects' set-up.
void InitialiseAllLights(CarBody* pBody, int nCar);
// Once per viewport pass for every car: the facing of the views, the flicker and the lamps'
// world positions.
void Lights_Update(CarBody* pBody, CarMechanics* pMechanics, int nCar);
// In each viewport for every car: outlines, glows and trails.
void Lights_Render(CarBody* pBody, CarMechanics* pMechanics, int nView);

// On the tick, from the damage model at night when the front part's deformation grew: breaks
// the extra front lamp nearest the impact, the first past 0.2 and a second past 0.4.
void Lights_CheckBreakage(CarBody* pBody);

// The stage's one light: a white point light at (100.0, 100.0, 100.0) under the world actor.
void Lights_Init(void);
// With gboEffectsCapable, the headlamp and brake-lamp glows ("images\headglow.bmp",
// "images\bglow2.bmp" from the disc); a missing image leaves its texture NULL (and its glows
// are skipped).
void Lights_LoadGlowTextures(void);
extern DK_TEXTURE* gpHeadGlowTexture;
extern DK_TEXTURE* gpBrakeGlowTexture;

// Test hooks.
struct LightsDrawRecord
{
    int nOutlines;         // outlines drawn
    int nOutlineTriangles; // their triangles
    int anOutline[32];     // each outline's lamp (0..7; 8 the extra rear of kind 1)
    uint8_t auOutlineColour[32][4];
    int nGlows;     // glows queued
    int anGlow[64]; // each glow's lamp: 0..7 rear, 10 + i front lamp i, 20 + i small
    int anGlowIntensity[64];
    int nTrails; // trails drawn
};
LightsDrawRecord Lights_GetDrawRecordForTests(void);
void Lights_ResetDrawRecordForTests(void);
// The car's dim flag and flicker counter.
BOOL Lights_IsDimForTests(int nCarNumber);
int Lights_GetFlickerForTests(int nCarNumber);
// The outline's vertices after the pull toward the camera point, in the body's frame.
int Lights_PullOutlineForTests(DK_VECTOR* pVertices, int nCount, BOOL boMirrored,
                               const DK_VECTOR* pCamera);
// The triangles (vertex indices, three a triangle) of an outline of nCount vertices.
int Lights_OutlineTrianglesForTests(int nCount, const uint8_t** ppIndices);
// The breakage tests since the last reset, and the car of the last.
int Lights_GetBreakageCallsForTests(void);
const CarBody* Lights_GetLastBreakageCarForTests(void);
void Lights_ResetForTests(void);
