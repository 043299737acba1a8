#include "game/hud/endstage.h"

#include <cstring>
#include <utility>

#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"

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
// Taking turns, each player's finish time by player number, kept from that player's turn.
int32_t gaTurnFinishTime[2] = {};
// The frame's copy of the state, for the drawers.
EndStageFrame gFrame = {};

// Taking turns, the one car of the stage is driven from slot 0. The driver's time is kept by
// player number; after the second turn both times go back by player number, and the split
// times, which the turn's swap of the two cars left in each other's slot, follow them, so that
// the tables show both drivers.
void KeepTurnFinishTime()
{
    const int nPlayer = gnCurrentPlayer == 1 ? 1 : 0;
    gaTurnFinishTime[nPlayer] = gaPlayerFinishTime[0];
    if (nPlayer != 1)
        return;
    gaPlayerFinishTime[0] = gaTurnFinishTime[0];
    gaPlayerFinishTime[1] = gaTurnFinishTime[1];
    std::swap(gaSplitTimeTable[0], gaSplitTimeTable[1]);
}
// Each local player who has finished enters the stage's best times. A time no better than the
// one kept changes nothing, so the screens' every tick may offer it again.
void RecordStageTimes()
{
    if (gpGame_Data == nullptr || !Frontend_TimesMayBeRecorded(gpGame_Data))
        return;
    const uint8_t uSelection = GameData_GetByte(GD_STAGE_SELECTION);
    for (int nCar = 0; nCar < gNumberOfPlayers && nCar < SPLIT_PLAYERS; ++nCar)
    {
        // Taking turns, the one car is driven by the player whose turn it is, and the turn's
        // times are kept in that player's slot from the screens' beginning.
        const bool boTurns = IsAlternatingGame();
        const int nPlayer = boTurns ? (gnCurrentPlayer == 1 ? 1 : 0) : nCar;
        const int nSlot = boTurns ? nPlayer : nCar;
        if (!HasPlayerFinished(nCar) || gaPlayerFinishTime[nSlot] <= 0)
            continue;
        const uint8_t* pPlayer = GameData_GetPlayerInfo(nPlayer);
        char szName[PLAYER_NAME_SIZE + 1] = {};
        std::memcpy(szName, pPlayer + PI_NAME, PLAYER_NAME_SIZE);
        const uint8_t uCar = pPlayer[PI_CAR_TYPE];
        // The seven splits between the start (split 0) and the finish (split 8), which the
        // record's reference times at splits 1 to 7 are read back from.
        uint32_t auSplits[STAGE_SPLITS];
        for (int k = 0; k < STAGE_SPLITS; ++k)
            auSplits[k] = static_cast<uint32_t>(
                gaSplitTimeTable[nSlot][k + 1] > 0 ? gaSplitTimeTable[nSlot][k + 1] : 0);
        Records_SetStageTime(uSelection & 0x0F, uSelection >> 4, szName, uCar & 0x0F, auSplits,
                             static_cast<uint32_t>(gaPlayerFinishTime[nSlot]), (uCar >> 4) & 1,
                             gnHiScoreRandom);
    }
}

} // namespace

void EndStage_Begin(void)
{
    // The stage's salt of its hi-score codes, 0 to 63.
    const int32_t xRandom = DkRand() * 65536 / 32767;
    gnHiScoreRandom = static_cast<int>(static_cast<int64_t>(xRandom) * 63 >> 16);
    if (IsAlternatingGame())
        KeepTurnFinishTime();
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

void EndStageQuit(void) {}

void EndStage_ResetForRestart(void) {}

void RestartStage(void) {}

BOOL EndStage_IsLastStage(void)
{
    return FALSE;
}

void EndStage_TakeFrameSnapshot(void)
{
    gFrame.nScrollDrawn = gnScrollDrawn;
}

const EndStageFrame& EndStage_GetFrame(void)
{
    return gFrame;
}

void EndStage_SetFrameForTests(const EndStageFrame& frame)
{
    gFrame = frame;
}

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

