// The super special stage: a short two-lane stage on which two cars start side by side on
// separate lanes. With one player the other lane holds a recorded opponent (a lane ghost replay,
// ".SSR", driving car 1); with two players both lanes hold players.
#pragma once

#include "engine/include/dk_types.h"

// The lane sides.
#define SUPERSPECIAL_LEFT 0
#define SUPERSPECIAL_RIGHT 1
#define SUPERSPECIAL_LANES 2

// From the game data: a secret stage is a super special stage unless its stage nibble is 2;
// any other stage is one when the special-car flag is set or it is the seventh stage of its
// rally (stage index 6).
BOOL IsSuperSpecialStage(void);

// Test hooks: a forced answer for IsSuperSpecialStage, and back to the game data's answer.
void SuperSpecial_SetForTests(BOOL boSuperSpecial);
void SuperSpecial_ClearForTests(void);

// The lane ghost for the player of order nLane (0 the first player, 1 the second, who takes
// the right lane). In game mode 2 the player's lane side is drawn at random and nothing loads.
// Otherwise the side is the order's (odd: right) and the ghost file
// "<game root><stage path><L|R>1<N|I|E>.SSR" is loaded into the lane's loaded-replay slot; the
// letter comes from the difficulty and the opponent's car type. Lane 0's ghost is the computer
// car's replay (gpreplSuperCPU); a missing file leaves that lane without an opponent.
void SuperSpecial_LoadReplay(const char* pszStagePath, int nLane);
// The ghost file's difficulty letter: 'N' at difficulty 0; at 1 'N' for car types 1, 2, 5, 7
// and 11 and 'I' for the others; at 2 'I' for those types and 'E' for the others; 'E' at 3.
char SuperSpecial_GetDifficultyLetter(int nDifficulty, int nCarType);
// The replay lane nLane's ghost loaded into, or NULL.
struct ReplayHeader* SuperSpecial_GetLaneReplay(int nLane);

// Places the cars on their lanes at the start once they are loaded (nPlayer: the player whose
// turn it is): car 0 on its lane's start position, car 1 on the other, with the interior view
// on, their damage, muddy set-up, steering sensitivity and lights set up again.
void PositionSuperSpecialCars(int nPlayer);

// The field entry the opponent replay drives against the player (0 or 1): set with the
// opponent, else the first entry of the field racing that is no player's.
int SuperSpecial_GetOpponentEntry(int nPlayer);
void SuperSpecial_SetOpponentEntry(int nPlayer, int nEntry);

// The lane car nCar drives on: SUPERSPECIAL_LEFT or SUPERSPECIAL_RIGHT (left for a car without
// one).
int SuperSpecial_GetLaneSide(int nCar);

// Test hooks: every car back on the left lane, no lane ghosts, the random-sides flag cleared;
// the random-sides flag (both players' sides drawn at random at the placing).
void SuperSpecial_ResetForTests(void);
void SuperSpecial_SetRandomSidesForTests(BOOL boRandom);

// Whether the rally index is one of the four whose country holds a super special stage (1, 3,
// 5 and 7).
BOOL SuperSpecial_IsLaneKey(int nRally);
