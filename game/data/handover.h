// The hand-over between the front end and the game: the player's choices go into the game
// data before every game, with the unlock and cheat bits the game may see, and the results come
// back afterwards.
#pragma once

#include "engine/include/dk_types.h"
#include "game/data/gameinfo.h"

void CopyFrontendDataToGameData(GAME_INFO* pInfo, GameData* pData);
void CopyGameDataToFrontendData(const GameData* pData, GAME_INFO* pInfo);
// Decides which of the record's unlock and cheat bits (GAME_INFO 43-48) the game data behind
// gpGame_Data shows (its bytes 35-40): none but two in the attract demo and the rally school,
// group B alone in a championship (and on a super special stage outside the time trial), groups
// A, B and C otherwise. The stage start calls it too, with its own view of the mode.
void DkSetGameOptionBits(BOOL boDemo, BOOL boSchool, BOOL boSuperSpecial, int nMode);

// The option-bit groups over bytes 35 to 40 of the game data.
extern const uint8_t gaOptionGroupA[6];
extern const uint8_t gaOptionGroupB[6];
extern const uint8_t gaOptionGroupC[6];
extern const uint8_t gaOptionGroupD[6];
