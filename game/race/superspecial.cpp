#include "game/race/superspecial.h"

#include <cstdio>

#include "engine/common/dk_actor.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/dk_light.h"
#include "game/data/gamedata.h"
#include "game/effects/muddycar.h"
#include "game/hud/catseye.h"
#include "game/hud/osd.h"
#include "game/hud/rivals.h"
#include "game/race/cameras.h"
#include "game/race/gameflow.h"
#include "game/race/loading.h"
#include "game/race/replay.h"
#include "game/race/stageinfo.h"
#include "game/race/startup.h"
#include "game/race/trackcam.h"
#include "game/vehicle/carcontrol.h"
#include "game/vehicle/carmodel.h"
#include "game/vehicle/damage.h"

namespace
{
// The game-type byte's bits, and the stage selection's stage nibble.
constexpr uint8_t kSpecialCarBit = 0x20;
constexpr uint8_t kSecretBit = 0x40;
constexpr int kStageShift = 4;
// The secret stage that is an ordinary stage, and the rally's stage that is a super special.
constexpr int kOrdinarySecretStage = 2;
constexpr int kSuperSpecialStageIndex = 6;
// The arcade-style game mode: no lane ghosts.
constexpr int kArcadeMode = 2;
// The difficulty: bits 3-4 of the language byte.
// The car types whose ghost is a grade easier at difficulties 1 and 2.
constexpr int kEasierCarTypes[] = {1, 2, 5, 7, 11};
constexpr char kLaneLetters[SUPERSPECIAL_LANES] = {'L', 'R'};
// The lights of the cars are built 22.0 from the car.
constexpr int32_t kCarLightDistance = 22 << 16;

// -1: the game data answers; else the answer a test forced.
int gnForced = -1;
// Per car, its lane side (cars 0 and 1 race the two lanes).
int gaLaneSide[SUPERSPECIAL_LANES] = {SUPERSPECIAL_LEFT, SUPERSPECIAL_LEFT};
// Per lane, the ghost loaded for it.
ReplayHeader* gapLaneReplay[SUPERSPECIAL_LANES] = {};
// Both players' sides are drawn at random at the placing.
BOOL gboRandomSides = FALSE;

// A uniform draw below one half.
int RandomSide(void)
{
    return 2 * DkRand() < DK_RAND_MAX ? SUPERSPECIAL_RIGHT : SUPERSPECIAL_LEFT;
}

bool ValidLane(int nLane)
{
    return nLane >= 0 && nLane < SUPERSPECIAL_LANES;
}

// The car type of the car that races the other lane against lane nLane's player.
int OpponentCarType(int nLane)
{
    return GameData_GetPlayerInfo(1 - nLane)[PI_CAR_TYPE] & 0x0F;
}

// Step 3 of the placing: car nCar's mechanics at its lane's start.
void PlaceCar(int nCar)
{
    DK_VECTOR start;
    int16_t anAngles[3];
    TrackCam_GetStartPosition(gaLaneSide[nCar], &start, anAngles);
    const LoadedCar& car = gaLoadedCar[nCar];
    InitialiseCarMechanicsData(car.paCar, car.paBodyDummy, nCar, car.nCarType, anAngles, &start);
    Osd_FindNearestCheckpoint(nCar);
    const MuddyCarTextureRange range = MuddyCar_GetTextureRange(nCar);
    DkLog(DkFormatString("Player : %1d  nLowNo : %03d  nHighNo : %03d  nLowName : %s  nHighName : "
                         "%s  gboMuddyCarInitialised : %d",
                         nCar, range.nLowNo, range.nHighNo, range.pszLowName, range.pszHighName,
                         gboMuddyCarInitialised[nCar]));
}

// Step 4: the damage of an alternating game's cars, which the car loader leaves to the placing.
void SetUpAlternatingDamage(void)
{
    if (Damage_TakePendingReset())
        InitialiseDamage();
    else if (boThisIsPodiumStage)
    {
        DkLog("*** PODIUM STAGE, RESET CAR DAMAGE COMPLETELY!\n");
        InitialiseDamage();
    }
    else
        InitialiseDamageStage();
}

// Step 6: the muddy set-up of each car not yet muddied, and the clean copy of the body.
void SetUpMuddyCars(int nPlayer)
{
    DkLog(DkFormatString("gboDoInterior was %d", gboDoInterior));
    if (!gboDoInterior)
        return;
    for (int n = 0; n < gnNumMechCars && n < MUDDY_CARS; ++n)
    {
        if (gboMuddyCarInitialised[n])
            continue;
        MuddyCar_InitDetailNode(n);
        gboMuddyCarInitialised[n] = TRUE;
    }
    StoreCleanCar(nPlayer);
    DkLog("Set gboStoredCleanCar TRUE");
}

// Step 7: each car's light, unless the car has its own already (the car loader builds it at
// night and in the dark mode).
void RebuildCarLights(void)
{
    for (int n = 0; n < gnNumMechCars && n < MAX_LOADED_CARS && n < MAXLIGHTS; ++n)
    {
        DK_ACTOR* pCar = gaLoadedCar[n].paCar;
        if (pCar == nullptr)
            continue;
        if (gapLightActors[n] == nullptr || gapLightActors[n]->pParent != pCar)
            DkCreateCarLight(pCar, kCarLightDistance, n);
    }
}
} // namespace

BOOL IsSuperSpecialStage(void)
{
    if (gnForced >= 0)
        return gnForced != 0 ? TRUE : FALSE;
    const uint8_t uType = GameData_GetByte(GD_GAME_TYPE);
    const int nStage = GameData_GetByte(GD_STAGE_SELECTION) >> kStageShift;
    if (uType & kSecretBit)
        return nStage != kOrdinarySecretStage ? TRUE : FALSE;
    return (uType & kSpecialCarBit) != 0 || nStage == kSuperSpecialStageIndex ? TRUE : FALSE;
}

void SuperSpecial_SetForTests(BOOL boSuperSpecial)
{
    gnForced = boSuperSpecial ? 1 : 0;
}

void SuperSpecial_ClearForTests(void)
{
    gnForced = -1;
}

char SuperSpecial_GetDifficultyLetter(int nDifficulty, int nCarType)
{
    bool boEasier = false;
    for (int nType : kEasierCarTypes)
        boEasier = boEasier || nType == nCarType;
    switch (nDifficulty)
    {
        case 0:
            return 'N';
        case 1:
            return boEasier ? 'N' : 'I';
        case 2:
            return boEasier ? 'I' : 'E';
        default:
            // The difficulty has two bits: the one above the hardest plays the hardest ghost.
            return 'E';
    }
}

void SuperSpecial_LoadReplay(const char* pszStagePath, int nLane)
{
    if (!ValidLane(nLane) || pszStagePath == nullptr)
        return;
    gapLaneReplay[nLane] = nullptr;
    if (nLane == 0)
        gpreplSuperCPU = nullptr;
    if (GameData_GetGameMode() == kArcadeMode)
    {
        gaLaneSide[nLane] = RandomSide();
        return;
    }
    gaLaneSide[nLane] = (nLane & 1) != 0 ? SUPERSPECIAL_RIGHT : SUPERSPECIAL_LEFT;
    const int nDifficulty = GameData_GetDifficulty();
    const char cLetter = SuperSpecial_GetDifficultyLetter(nDifficulty, OpponentCarType(nLane));
    char szPath[STAGE_PATH_LENGTH * 2];
    std::snprintf(szPath, sizeof szPath, "%s%s%c%d%c.SSR", gszGameRoot, pszStagePath,
                  kLaneLetters[gaLaneSide[nLane]], 1, cLetter);
    ReplayHeader* pReplay = Replay_LoadFile(szPath);
    if (pReplay == nullptr)
    {
        DkLog(DkFormatString("Could not load replay data (%s) for super special stage...", szPath));
        return;
    }
    gapLaneReplay[nLane] = pReplay;
    if (nLane == 0)
        gpreplSuperCPU = pReplay;
    DkLog(DkFormatString("Loaded replay data (%s) for super special stage...", szPath));
}

ReplayHeader* SuperSpecial_GetLaneReplay(int nLane)
{
    return ValidLane(nLane) ? gapLaneReplay[nLane] : nullptr;
}

void PositionSuperSpecialCars(int nPlayer)
{
    DkLog(DkFormatString("PositionSuperSpecialCars... Player : %d", nPlayer));
    const bool boSchool = GameData_IsRallySchool() != FALSE;
    const int nMode = GameData_GetGameMode();
    if ((!boSchool && IsTwoPlayerGame()) || gboRandomSides)
        gaLaneSide[0] = RandomSide();
    // Car 1 races the other lane.
    gaLaneSide[1] = SUPERSPECIAL_RIGHT - gaLaneSide[0];

    DkLog(DkFormatString("gboDoInterior was %d Setting to TRUE", gboDoInterior));
    gboDoInterior = TRUE;
    CarModel_ClearAll();

    PlaceCar(0);
    if (gnNumMechCars >= 2)
        PlaceCar(1);

    const bool boAlternating = IsAlternatingGame() && IsSuperSpecialStage();
    if (!boSchool && nMode != kArcadeMode && boAlternating)
        SetUpAlternatingDamage();
    if (IsAlternatingGame() && nPlayer == 1 && nMode != kArcadeMode)
    {
        StartSeq_CopyFirstPlayerStart();
        DkLog("Fix for 2 player alternate Dezor / super special / player 2");
    }

    SetUpMuddyCars(nPlayer);
    CarControl_SetSteeringSensitivity();

    const bool boDark =
        StageInfo_GetLight() == STAGEINFO_LIGHT_NIGHT || GameData_IsOptionSet(OPTION_DARK_STAGE);
    if (!boSchool && boAlternating && boDark)
        RebuildCarLights();
    for (int n = 0; n < SUPERSPECIAL_LANES; ++n)
        Cameras_Reattach(n);
}

int SuperSpecial_GetLaneSide(int nCar)
{
    return nCar >= 0 && nCar < SUPERSPECIAL_LANES ? gaLaneSide[nCar] : SUPERSPECIAL_LEFT;
}

namespace
{
// The opponent entries set per player, -1 none.
int ganOpponentEntry[2] = {-1, -1};
} // namespace

int SuperSpecial_GetOpponentEntry(int nPlayer)
{
    if (nPlayer < 0 || nPlayer >= 2)
        return -1;
    if (ganOpponentEntry[nPlayer] >= 0)
        return ganOpponentEntry[nPlayer];
    for (int e = 0; e < RIVAL_ENTRIES; ++e)
        if (Rivals_IsRivalEntry(e) && gaRivalTotalTime[e] != -1)
            return e;
    return -1;
}

void SuperSpecial_SetOpponentEntry(int nPlayer, int nEntry)
{
    if (nPlayer >= 0 && nPlayer < 2)
        ganOpponentEntry[nPlayer] = nEntry >= 0 && nEntry < RIVAL_ENTRIES ? nEntry : -1;
}

void SuperSpecial_ResetForTests(void)
{
    ganOpponentEntry[0] = ganOpponentEntry[1] = -1;
    for (int n = 0; n < SUPERSPECIAL_LANES; ++n)
    {
        gaLaneSide[n] = SUPERSPECIAL_LEFT;
        gapLaneReplay[n] = nullptr;
    }
    gboRandomSides = FALSE;
}

void SuperSpecial_SetRandomSidesForTests(BOOL boRandom)
{
    gboRandomSides = boRandom;
}

BOOL SuperSpecial_IsLaneKey(int nRally)
{
    return nRally == 1 || nRally == 3 || nRally == 5 || nRally == 7 ? TRUE : FALSE;
}
