// The car selection: the turning car models the set-up, name entry and load-game menus show.
#pragma once

// Forgets the car models the main menu's loader made at the last build.
void CarSelect_ResetModels(void);
// Loads the car models the menus turn; their pictures are optional.
void CarSelect_LoadModels(void);
// Hides every car model; each frame shows only those a draw callback showed in that frame.
void CarSelect_HideModels(void);
// The next car drawn selects its palette again (a flag drawn since took the palette).
void CarSelect_ForgetLastCar(void);
