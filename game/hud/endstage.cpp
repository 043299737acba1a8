#include "game/hud/endstage.h"

#include <cstring>

#include "engine/common/dk_rand.h"

#include "game/data/config.h"
#include "game/data/gamedata.h"
#include "game/data/gameinfo.h"
#include "game/hud/results.h"
#include "game/race/gameflow.h"
#include "game/race/netplay.h"
#include "game/race/splttime.h"

namespace
{
// The results table's scroll offset at the last two ticks, and the one drawn between them.
int16_t gnScrollPrevious = 0;
int16_t gnScrollCurrent = 0;
int16_t gnScrollDrawn = 0;
// The stage's hi-score random value.
int gnHiScoreRandom = 0;
// 1 once the screens of this stage have begun.
int32_t gnEndStageState = 0;
// Each local player who has finished enters the stage's best times. A time no better than the
// one kept changes nothing, so the screens' every tick may offer it again.
void RecordStageTimes()
{
    if (gpGame_Data == nullptr || !Frontend_TimesMayBeRecorded(gpGame_Data))
        return;
    const uint8_t uSelection = GameData_GetByte(GD_STAGE_SELECTION);
    for (int nCar = 0; nCar < gNumberOfPlayers && nCar < SPLIT_PLAYERS; ++nCar)
    {
        if (!HasPlayerFinished(nCar) || gaPlayerFinishTime[nCar] <= 0)
            continue;
        // Taking turns, the one car is driven by the player whose turn it is.
        const int nPlayer = gNumberOfPlayers == 1 ? gnCurrentPlayer : nCar;
        const uint8_t* pPlayer = GameData_GetPlayerInfo(nPlayer);
        char szName[PLAYER_NAME_SIZE + 1] = {};
        std::memcpy(szName, pPlayer + PI_NAME, PLAYER_NAME_SIZE);
        const uint8_t uCar = pPlayer[PI_CAR_TYPE];
        // The seven splits between the start (split 0) and the finish (split 8), which the
        // record's reference times at splits 1 to 7 are read back from.
        uint32_t auSplits[STAGE_SPLITS];
        for (int k = 0; k < STAGE_SPLITS; ++k)
            auSplits[k] = static_cast<uint32_t>(
                gaSplitTimeTable[nCar][k + 1] > 0 ? gaSplitTimeTable[nCar][k + 1] : 0);
        Records_SetStageTime(uSelection & 0x0F, uSelection >> 4, szName, uCar & 0x0F, auSplits,
                             static_cast<uint32_t>(gaPlayerFinishTime[nCar]), (uCar >> 4) & 1,
                             gnHiScoreRandom);
    }
}

} // namespace

void EndStage_Begin(void)
{
    // The stage's salt of its hi-score codes, 0 to 63.
    const int32_t xRandom = DkRand() * 65536 / 32767;
    gnHiScoreRandom = static_cast<int>(static_cast<int64_t>(xRandom) * 63 >> 16);
    Results_Build();
    gnEndStageState = 1;
}

void EndStage_ResetForContinue(void)
{
    gnEndStageState = 0;
}

BOOL EndStage_IsBegunForTests(void)
{
    return gnEndStageState != 0 ? TRUE : FALSE;
}

void EndStage_Update(void)
{
    if (gnEndStageState == 0)
        EndStage_Begin();
    // A network game's finished player watches the others race on.
    if (gboNetworkGame)
        NetPlay_CycleViewedCar();
    RecordStageTimes();
}

int32_t EndStage_IsActive(void)
{
    return 0;
}

int32_t EndStage_GetSelection(void)
{
    return 0;
}

void ResultsScreen_Draw(void) {}

void EndStageQuit(void) {}

void EndStage_ContinueFromNetwork(BOOL) {}

void EndStage_SetTableScroll(int16_t nScroll)
{
    gnScrollPrevious = gnScrollCurrent;
    gnScrollCurrent = nScroll;
}

void EndStage_InterpolateTableScroll(int32_t xFraction)
{
    // In 16.16, so that the half rounds up; 64 bits hold any fraction the display passes.
    const int64_t xOffset = (static_cast<int64_t>(gnScrollPrevious) << 16) +
                            static_cast<int64_t>(xFraction) * (gnScrollCurrent - gnScrollPrevious);
    gnScrollDrawn = static_cast<int16_t>((xOffset + 0x8000) >> 16);
}

int16_t EndStage_GetDrawnTableScroll(void)
{
    return gnScrollDrawn;
}

int EndStage_GetHiScoreRandom(void)
{
    return gnHiScoreRandom;
}

void EndStage_SetHiScoreRandomForTests(int nValue)
{
    gnHiScoreRandom = nValue;
}

void EndStage_LoadLogos(void) {}

void EndStage_DrawResultsFrame(void) {}
