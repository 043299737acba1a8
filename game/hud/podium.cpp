#include "game/hud/podium.h"

#include <cstdio>
#include <cstring>

#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_model.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/results.h"
#include "game/hud/resultscr.h"
#include "game/hud/rivals.h"
#include "game/race/display.h"
#include "game/race/interp.h"
#include "game/race/loading.h"
#include "game/race/replay.h"
#include "game/race/startup.h"
#include "game/vehicle/damage.h"

ReplayHeader* gapPodiumReplay[PODIUM_REPLAYS] = {};

namespace
{
// A standing car: its actor 5 and the vertex lists of its shell, list A from the shell model's
// first level (the one drawn, rewritten each frame) and list B from its second (where each
// vertex rests). Both lists are built head first, so they run in the reverse of the model's
// order, in step with each other.
struct PodiumCar
{
    DK_ACTOR* pActor;
    DamageVertexList* pListA;
    DamageVertexList* pListB;
};
PodiumCar gaPodiumCar[PODIUM_CARS] = {};

// The standing cars are loaded cars 1 and 2 (car 0 drives the replays).
constexpr int kFirstStandingCar = 1;
// Room for a replay's name: the loader's base path and its extension slot.
constexpr size_t kNameSize = STAGE_PATH_LENGTH + 8;
// The rally index from which the championship's table names the drivers.
constexpr int kChampionshipRally = 7;

// Texts: the podium's heading, and the places from first (136) to third.
constexpr int kTextHeading = 119;
constexpr int kTextFirstPlace = 136;

// Justification codes: left, centred, right.
constexpr int kLeft = 0x11;
constexpr int kCentred = 0x12;
constexpr int kRight = 0x13;

constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
constexpr uint8_t kYellow[4] = {255, 255, 0, 255};

// The names after the replays, by place; the driver of the replay playing, and the car's logo
// 8 pixels to the left of its place.
constexpr int32_t kHeadingX = FfFromDecimal(0.5), kHeadingY = FfFromDecimal(0.15);
constexpr int32_t kPlaceX[PODIUM_REPLAYS] = {FfFromDecimal(0.5), FfFromDecimal(0.2),
                                             FfFromDecimal(0.8)};
constexpr int32_t kPlaceY[PODIUM_REPLAYS] = {FfFromDecimal(0.7), FfFromDecimal(0.75),
                                             FfFromDecimal(0.8)};
constexpr int32_t kPlayingX = FfFromDecimal(0.15), kPlayingY = FfFromDecimal(0.15);
constexpr int kLogoGap = 8;

// -1: Podium_IsReplayDone answers for itself; else what a test set.
int gnDoneForTests = -1;
PODIUM_PRINT_FN gpfnPrint = DkPrintTextScaled;

void ForgetCars()
{
    for (PodiumCar& car : gaPodiumCar)
        car = PodiumCar{};
}

void ForgetReplays()
{
    for (ReplayHeader*& pReplay : gapPodiumReplay)
        pReplay = nullptr;
}

// The replays are the replay module's blocks and the lists lie on the main heap: both go when
// the stage's heaps are reset.
BOOL PodiumDestructor(void)
{
    ForgetReplays();
    ForgetCars();
    return TRUE;
}

void AddDestructor()
{
    if (!DkIsDestructorAdded(PodiumDestructor))
        DkAddDestructor(PodiumDestructor, "Podium destructor");
}

DK_MODEL* ModelOf(const DK_ACTOR* pActor)
{
    return pActor->uType == DK_ACTOR_MODEL ? static_cast<DK_MODEL*>(pActor->pObject) : nullptr;
}

// Why the model's first two levels do not run in step, or NULL when they do: as many nodes,
// each pair with its vertices and the same count, one a 16-bit count holds.
const char* LevelsOutOfStep(const DK_MODEL* pModel)
{
    if (pModel == nullptr)
        return "has no model";
    const DK_MODEL_NODE* a = pModel->aLevels[0].pFirstNode;
    const DK_MODEL_NODE* b = pModel->aLevels[1].pFirstNode;
    if (a == nullptr || b == nullptr)
        return "lacks a level";
    for (; a != nullptr || b != nullptr; a = a->pNext, b = b->pNext)
    {
        if (a == nullptr || b == nullptr)
            return "has levels of unequal node counts";
        if (a->nNumVertices != b->nNumVertices || a->nNumVertices < 0 ||
            a->nNumVertices > UINT16_MAX)
            return "has levels of unequal vertex counts";
        if (a->nNumVertices > 0 && (a->pVertices == nullptr || b->pVertices == nullptr))
            return "has a level without its vertices";
    }
    return nullptr;
}

// One entry a node at the head of *ppList; FALSE when the heap has no room.
bool PushEntry(DamageVertexList** ppList, const DK_MODEL_NODE* pNode)
{
    auto* pEntry = static_cast<DamageVertexList*>(DkHeapAlloc(sizeof(DamageVertexList)));
    if (pEntry == nullptr)
        return false;
    *pEntry = DamageVertexList{};
    pEntry->pVertices = pNode->pVertices;
    pEntry->nCount = static_cast<uint16_t>(pNode->nNumVertices);
    pEntry->pNext = *ppList;
    *ppList = pEntry;
    return true;
}

void BuildLists(PodiumCar& car, int nCar, const DK_ACTOR* pShell)
{
    const DK_MODEL* pModel = ModelOf(pShell);
    if (const char* pszWhy = LevelsOutOfStep(pModel))
    {
        DKREPORT(DkFormatString("Podium car %d: the shell %s", nCar, pszWhy));
        return;
    }
    const DK_MODEL_NODE* a = pModel->aLevels[0].pFirstNode;
    const DK_MODEL_NODE* b = pModel->aLevels[1].pFirstNode;
    for (; a != nullptr && b != nullptr; a = a->pNext, b = b->pNext)
        if (!PushEntry(&car.pListA, a) || !PushEntry(&car.pListB, b))
        {
            // Half-built lists would not run in step: none at all.
            DKREPORT(DkFormatString("Podium car %d: no room for the shell's lists", nCar));
            car.pListA = car.pListB = nullptr;
            return;
        }
}

// The replay playing: 2 the third place's, else 1 the second's, else 0.
int PlayingReplay()
{
    for (int k = PODIUM_REPLAYS - 1; k > 0; --k)
        if (Replay_IsPlaying(gapPodiumReplay[k]))
            return k;
    return 0;
}

// A placed driver as the overlay names them.
struct Driver
{
    char szName[64]; // a rival's name whole, a player's within its field
    int nCarType;    // -1: none known
    bool boLocal;
};

void NameRival(Driver& d, int nEntrant)
{
    // The entrant comes from the results' 5 bits: only the field's sixteen have a name.
    if (nEntrant < 0 || nEntrant >= RIVAL_ENTRIES)
        return;
    const RivalDriver& rival = gaRivalDrivers[nEntrant];
    std::snprintf(d.szName, sizeof d.szName, "%s", rival.pszName != nullptr ? rival.pszName : "");
    d.nCarType = rival.carType;
}

void NameLocal(Driver& d, int nPlayer)
{
    d.boLocal = true;
    // The name's field need not end in a zero: it is read within its 12 bytes.
    const uint8_t* pInfo = GameData_GetPlayerInfo(nPlayer);
    char szName[PLAYER_NAME_SIZE + 1];
    GameData_CopyPlayerName(pInfo, szName);
    std::snprintf(d.szName, sizeof d.szName, "%s", szName);
    d.nCarType = pInfo[PI_CAR_TYPE] & 0x0F;
}

// Place k (0 to 2) of the championship's table from rally 7 on, else of the rally's.
Driver PlacedDriver(int k)
{
    Driver d = {};
    d.nCarType = -1;
    const int nRally = GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
    bool boLocal = false;
    int nWho = 0;
    if (nRally >= kChampionshipRally)
    {
        const ChampionshipRow& row = gaChampionshipResult[k];
        boLocal = (row.uTotal & 1) != 0;
        nWho = row.uWho & RESULT_WHO_MASK;
    }
    else
    {
        const ResultRow& row = gaRallyResult[k];
        boLocal = (row.uWho & RESULT_LOCAL) != 0;
        nWho = row.uWho & RESULT_WHO_MASK;
    }
    if (boLocal)
        NameLocal(d, nWho);
    else
        NameRival(d, nWho);
    return d;
}

int32_t Print(int32_t xX, int32_t xY, const char* pszText, DK_FONT* pFont, const uint8_t* pColour,
              int nJustification)
{
    return gpfnPrint(xX, xY, pszText, pFont, &d2d->BackSurface, pColour, nJustification);
}

int Pixels(int32_t xFraction, int nSize)
{
    return static_cast<int>(static_cast<int64_t>(xFraction) * nSize >> 16);
}

} // namespace

void Podium_Init(void)
{
    ForgetReplays();
    ForgetCars();
    DkLog("Initialised podium data...");
}

BOOL Podium_MakeReplayName(const char* pszBasePath, int nReplay, char* pszOut, size_t uSize)
{
    if (pszOut == nullptr || uSize == 0)
        return FALSE;
    pszOut[0] = '\0';
    if (pszBasePath == nullptr)
        return FALSE;
    // Everything from the first "." goes, or nothing when there is none. The path is copied,
    // never used as a format: a "%" in it stays as it is.
    const char* pszDot = std::strchr(pszBasePath, '.');
    const size_t uStem =
        pszDot != nullptr ? static_cast<size_t>(pszDot - pszBasePath) : std::strlen(pszBasePath);
    char szTail[16];
    const int nTail = std::snprintf(szTail, sizeof szTail, "%d.REP", nReplay);
    if (nTail < 0 || uStem + static_cast<size_t>(nTail) >= uSize)
        return FALSE;
    std::memcpy(pszOut, pszBasePath, uStem);
    std::memcpy(pszOut + uStem, szTail, static_cast<size_t>(nTail) + 1);
    return TRUE;
}

void Podium_LoadReplays(const char* pszBasePath)
{
    ForgetReplays();
    AddDestructor();
    for (int n = 1; n <= PODIUM_REPLAYS; ++n)
    {
        char szName[kNameSize];
        if (!Podium_MakeReplayName(pszBasePath, n, szName, sizeof szName))
        {
            DKREPORT(DkFormatString("Podium replay %d: the stage path is too long", n));
            continue;
        }
        DkLog(DkFormatString("Trying to load podium replay file: %s", szName));
        gapPodiumReplay[n - 1] = Replay_LoadFile(szName);
        DkLog(DkFormatString(gapPodiumReplay[n - 1] != nullptr
                                 ? "Loaded replay data (%s) for podium stage..."
                                 : "Could not load replay data (%s) for podium stage...",
                             szName));
    }
}

void Podium_FindCarNodes(void)
{
    ForgetCars();
    AddDestructor();
    for (int c = 0; c < PODIUM_CARS; ++c)
    {
        DkLog(DkFormatString("Beginning to do car %d", c));
        PodiumCar& car = gaPodiumCar[c];
        // Within the car's own tree: its root's peers are the other cars.
        const DK_ACTOR* pRoot = gaLoadedCar[kFirstStandingCar + c].paBodyDummy;
        car.pActor =
            pRoot != nullptr ? DkFindActorById(pRoot->pChild, PODIUM_CAR_ACTOR_ID) : nullptr;
        if (car.pActor == nullptr)
        {
            DKREPORT(DkFormatString("Podium car %d has no actor %d", c, PODIUM_CAR_ACTOR_ID));
            continue;
        }
        DkLog("Actor pointed to");
        for (const DK_ACTOR* pChild = car.pActor->pChild; pChild != nullptr; pChild = pChild->pNext)
        {
            DkLog("Got next actor");
            const int nAttribute = static_cast<int>(pChild->uId & DK_ACTOR_ID_MASK);
            DkLog(DkFormatString("Attribute %d", nAttribute));
            if (nAttribute == PODIUM_SHELL_ATTRIBUTE)
            {
                BuildLists(car, c, pChild);
                break;
            }
        }
    }
}

void Podium_DropReplay(int nSlot)
{
    if (nSlot >= 0 && nSlot < PODIUM_REPLAYS)
        gapPodiumReplay[nSlot] = nullptr;
}

BOOL Podium_IsReplayDone(void)
{
    if (gnDoneForTests >= 0)
        return gnDoneForTests != 0 ? TRUE : FALSE;
    const ReplayHeader* pFirst = gapPodiumReplay[0];
    if (pFirst == nullptr)
        return TRUE;
    return !Replay_IsPlaying(pFirst) && Replay_HasPlayed(pFirst) ? TRUE : FALSE;
}

void Podium_Draw(void)
{
    ResultsScreen_StepColourFade(0);

    // What the tick writes is read with it kept out: the replays' state, and the standing cars'
    // places (a replay that drives one moves it).
    BOOL boDone = FALSE;
    int nPlaying = 0;
    DK_VECTOR aCamera[PODIUM_CARS] = {};
    {
        DkSectionGuard section;
        boDone = Podium_IsReplayDone();
        nPlaying = PlayingReplay();
        for (int c = 0; c < PODIUM_CARS; ++c)
            if (gaPodiumCar[c].pActor != nullptr)
            {
                DkUpdateActorAncestors(gaPodiumCar[c].pActor);
                aCamera[c] = Damage_InActorAxes(gaPodiumCar[c].pActor, gaCameraPosition[0]);
            }
    }
    for (int c = 0; c < PODIUM_CARS; ++c)
        if (gaPodiumCar[c].pActor != nullptr)
            Damage_PushVertices(&aCamera[c], gaPodiumCar[c].pListB, gaPodiumCar[c].pListA);

    if (d2d == nullptr)
        return;
    DkSetTextBlitOrder(1);
    uint8_t aFade[4];
    ResultsScreen_GetHighlightColour(aFade);
    if (boDone)
    {
        Print(kHeadingX, kHeadingY, DkGetText(kTextHeading), gpTitleFont, aFade, kCentred);
        for (int k = 0; k < PODIUM_REPLAYS; ++k)
        {
            const Driver d = PlacedDriver(k);
            const int32_t xBelow = Print(kPlaceX[k], kPlaceY[k], DkGetText(kTextFirstPlace + k),
                                         gpResultFont, kYellow, kCentred);
            Print(kPlaceX[k], xBelow, d.szName, gpTitleFont, d.boLocal ? aFade : kWhite, kCentred);
        }
    }
    else
    {
        const Driver d = PlacedDriver(nPlaying);
        if (d.nCarType >= 0)
            EndStage_DrawLogo(d.nCarType, Pixels(kPlayingX, d2d->nWidth) - kLogoGap,
                              Pixels(kPlayingY, d2d->nHeight), ENDSTAGE_LOGO_CAR, kRight, TRUE);
        const int32_t xBelow = Print(kPlayingX, kPlayingY, DkGetText(kTextFirstPlace + nPlaying),
                                     gpResultFont, kYellow, kLeft);
        Print(kPlayingX, xBelow, d.szName, gpTitleFont, kWhite, kLeft);
    }
    ResultsScreen_ShowModeMessage();
    DkSetTextBlitOrder(2);
}

BOOL Podium_AreBothPlayersPlaced(void)
{
    const int nFirst = GetChampionshipPosition(gaPlayerEntry[0]);
    const int nSecond = GetChampionshipPosition(gaPlayerEntry[1]);
    return nFirst >= 1 && nFirst <= PODIUM_REPLAYS && nSecond >= 1 && nSecond <= PODIUM_REPLAYS
               ? TRUE
               : FALSE;
}

BOOL Podium_IsPlayerOneAhead(void)
{
    // 0 is a player never placed, behind everyone.
    const int nFirst = GetChampionshipPosition(gaPlayerEntry[0]);
    const int nSecond = GetChampionshipPosition(gaPlayerEntry[1]);
    return nFirst != 0 && (nSecond == 0 || nFirst < nSecond) ? TRUE : FALSE;
}

BOOL Podium_IsPlayerOneUnplaced(void)
{
    const int nFirst = GetChampionshipPosition(gaPlayerEntry[0]);
    return nFirst == 0 || nFirst > PODIUM_REPLAYS ? TRUE : FALSE;
}

void Podium_SetReplayDoneForTests(BOOL boDone)
{
    gnDoneForTests = boDone ? 1 : 0;
}

void Podium_ResetForTests(void)
{
    gnDoneForTests = -1;
    gpfnPrint = DkPrintTextScaled;
    ForgetReplays();
    ForgetCars();
}

void Podium_SetPrinterForTests(PODIUM_PRINT_FN pfnPrint)
{
    gpfnPrint = pfnPrint != nullptr ? pfnPrint : DkPrintTextScaled;
}

DK_ACTOR* Podium_GetCarActorForTests(int nCar)
{
    return nCar >= 0 && nCar < PODIUM_CARS ? gaPodiumCar[nCar].pActor : nullptr;
}

const DamageVertexList* Podium_GetVertexListForTests(int nCar, int nList)
{
    if (nCar < 0 || nCar >= PODIUM_CARS)
        return nullptr;
    return nList == 0 ? gaPodiumCar[nCar].pListA : nList == 1 ? gaPodiumCar[nCar].pListB : nullptr;
}
