// The car selection: the turning car models the set-up, name entry and load-game menus show.
#pragma once

// Hides every car model; each frame shows only those a draw callback showed in that frame.
void CarSelect_HideModels(void);
