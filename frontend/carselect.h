// The car selection: which cars the player may choose, the set-up menus' car list, their car and
// gearbox items, the car's info panel and the turning 3D car beside it in the set-up, name entry
// and load-game menus.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"
#include "engine/common/matrixop.h"
#include "engine/include/dk_types.h"
#include "engine/pc/display/dk_surf.h"
#include "game/data/cartable.h"

struct DK_ACTOR;

// The model view's tilt (4096 a turn): F9 and F10 move it by a step a frame within its bounds.
#define CAR_TILT_START (-227)
#define CAR_TILT_LOWEST (-910)
#define CAR_TILT_HIGHEST (-113)
#define CAR_TILT_STEP 11
// The turn a drawn frame, and the pose of a car that does not turn.
#define CAR_TURN_STEP 22
#define CAR_STILL_TURN 682
// The badge under the car, in pixels.
#define CAR_LOGO_WIDTH 182
#define CAR_LOGO_HEIGHT 128

// Where a menu puts the car model: its position before the turn and its base angles (the tilt
// takes the first).
struct CarPlacement
{
    DK_VECTOR Position;
    int16_t anAngles[3];
};

// Forgets the car models the last build made.
void CarSelect_ResetModels(void);
// Loads the fourteen car models once a build; a car whose model is missing shows its badge only.
void CarSelect_LoadModels(void);
void CarSelect_LoadCarModel(int nType);
// Hides every car model; each frame shows only the one a menu drew in that frame.
void CarSelect_HideModels(void);
// The next car drawn selects its palette again (a flag drawn since took the palette).
void CarSelect_ForgetLastCar(void);

// The cars the set-up menus offer, in their order: the standard cars, then the bonus cars opened.
// Fills up to CAR_TYPES entries and returns how many.
int CarSelect_BuildCarList(int anList[CAR_TYPES]);
// Whether the player may take the car at the record's difficulty (and, at the middle one, mode).
BOOL CarSelect_IsCarAvailable(int nType);

// Where the menu on screen puts the car: the rectangle the 3D car is rendered into until its
// badge settles (pixels of a 640x480 screen) and the model's placement.
void CarSelect_SetCarView(const DK_RECT* pView, const CarPlacement* pPlacement);

// One frame of the car: its badge beside the info panel (further right when near the panel) and,
// once the panel stands still on the screen, the model turning (or posed) over it.
void CarSelect_DrawCarModel(int nType, BOOL boAvailable, BOOL boNearPanel, BOOL boTurning);
// The car's short name and figures (or why it cannot be chosen) in the info panel at (x, y).
void CarSelect_DrawCarStats(int nType, int32_t xX, int32_t xY, int nStyle, BOOL boAvailable);
// The stats at the set-up layout's panel, and the turning car.
void CarSelect_DrawCarPanel(int nType, BOOL boAvailable);

// The set-up menus' item drawers: a car item's value is a position in the visit's car list; a
// gearbox item shows the panel of the car above it.
void CarSelect_DrawCarItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent);
void CarSelect_DrawSecondCarItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent);
void CarSelect_DrawGearboxItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent);
void CarSelect_DrawSecondGearboxItem(DK_MENU* pMenu, DK_MENU_ITEM* pItem, BOOL boCurrent);

// Test hooks.
DK_ACTOR* CarSelect_GetActor(int nType);
BOOL CarSelect_IsModelShown(int nType);
int32_t CarSelect_GetTilt(void);
int32_t CarSelect_GetTurn(void);
int CarSelect_GetLastCar(void);
void CarSelect_ResetForTests(void);
