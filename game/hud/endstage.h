// The end-of-stage screens: the machine that decides which results screen shows, reads the
// player's keys on them, applies the championship's progress rules and hands the game on to the
// next stage, the same stage again, the podium or the front end. The screens are drawn by
// resultscr; the tables they show are built by results.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"
#include "game/hud/hiscore.h"

struct DK_PROMPT_BOX;

// The screens by id.
#define ENDSTAGE_NONE 0
#define ENDSTAGE_STAGE_TIMES 1
#define ENDSTAGE_RALLY_STANDINGS 2
#define ENDSTAGE_CHAMPIONSHIP_STANDINGS 3
#define ENDSTAGE_OPTIONS 4
#define ENDSTAGE_SAVE 5
#define ENDSTAGE_SUPER_SPECIAL 6
#define ENDSTAGE_OUT_OF_GAME 8
#define ENDSTAGE_QUIT_PROMPT 9
#define ENDSTAGE_RESTART_PROMPT 10
#define ENDSTAGE_LEAVING 11
#define ENDSTAGE_STAGE_RECORD 12
#define ENDSTAGE_RALLY_RECORD 13
#define ENDSTAGE_CHAMPIONSHIP_RECORD 14
#define ENDSTAGE_STAGE_ENTRY 15
#define ENDSTAGE_RALLY_ENTRY 16
#define ENDSTAGE_CHAMPIONSHIP_ENTRY 17
#define ENDSTAGE_BONUS_UNLOCKED 18
#define ENDSTAGE_TURN_TIME 19
#define ENDSTAGE_CHAMPIONSHIP_COMPLETE 20
#define ENDSTAGE_NEXT_RALLY 21
#define ENDSTAGE_NET_STAGE 22
#define ENDSTAGE_NET_RALLY 23
#define ENDSTAGE_NET_FINAL 24
#define ENDSTAGE_TURN_CONTINUE 25
#define ENDSTAGE_NET_CHAT_HOST 26
#define ENDSTAGE_NET_CHAT_GUEST 27
#define ENDSTAGE_SCREENS 28

// The option list's items.
#define ENDSTAGE_ITEM_RESTART 0
#define ENDSTAGE_ITEM_CONTINUE 1
#define ENDSTAGE_ITEM_QUIT 2
#define ENDSTAGE_MAX_ITEMS 3

// The six codes a stage can give: the three record codes, then the three entry codes.
#define ENDSTAGE_CODE_STAGE_RECORD 0
#define ENDSTAGE_CODE_RALLY_RECORD 1
#define ENDSTAGE_CODE_CHAMPIONSHIP_RECORD 2
#define ENDSTAGE_CODE_STAGE_ENTRY 3
#define ENDSTAGE_CODE_RALLY_ENTRY 4
#define ENDSTAGE_CODE_CHAMPIONSHIP_ENTRY 5
#define ENDSTAGE_CODES 6

// The network chat screen's rows, and the directions of a row's links.
#define ENDSTAGE_ROW_CHAT 0
#define ENDSTAGE_ROW_STAGE 1
#define ENDSTAGE_ROW_RALLY 2
#define ENDSTAGE_ROW_QUIT 3
#define ENDSTAGE_ROW_CONTINUE 4
#define ENDSTAGE_CHAT_ROWS 5
#define ENDSTAGE_LINK_UP 0
#define ENDSTAGE_LINK_DOWN 1
#define ENDSTAGE_LINK_LEFT 2
#define ENDSTAGE_LINK_RIGHT 3
#define ENDSTAGE_NO_LINK (-1)

struct EndStageChatRow
{
    uint8_t uId;
    int32_t nValue;
    int8_t anLink[4]; // up, down, left, right: a row, or ENDSTAGE_NO_LINK
};

// What the screens draw of the machine's state, copied once a frame inside the display's critical
// section (EndStage_TakeFrameSnapshot): the drawing never reads what the tick is writing.
struct EndStageFrame
{
    int32_t nScreen;
    uint8_t uWait; // ticks before the next handler runs; the screen is drawn only at 0
    uint8_t uResultsPlayers;
    uint8_t uTableRows;
    int32_t nFirstRow;    // the table's first visible row
    int16_t nScrollDrawn; // the table's offset in pixels, between the last two ticks
    uint8_t auOptionItems[ENDSTAGE_MAX_ITEMS];
    uint8_t uOptionByte; // the selected index in the high nibble, the item count in the low
    int32_t nStageRecords;
    int32_t nStageRecordPlayer;
    int32_t anRallyRecord[2];   // each local player's rally-table position, -1 for none
    int32_t nRallyRecordPlayer; // the player the rally record screen shows
    int32_t nChampionshipPosition;
    BOOL boChampionshipRecord;
    HiScoreCode aCode[ENDSTAGE_CODES];
    // The network chat screen.
    uint8_t uChatCursor;
    EndStageChatRow aChatRow[ENDSTAGE_CHAT_ROWS];
    int32_t nNextRally;
    int32_t nNextStage;
    BOOL boPanelShown;
    BOOL boHost;
};

// Enters the screens of the stage just finished: builds its results. Run by the first tick of
// the screens, or at once when a one-player stage is finished outside network play (so that the
// results exist for the spoken comment).
void EndStage_Begin(void);
// One tick of the end-of-stage screens (entering them first when they have not begun).
void EndStage_Update(void);
// 1 while the end-of-stage screens run, 0 when they are over.
int32_t EndStage_IsActive(void);
// The screen the ticks run (ENDSTAGE_NONE before the screens begin), for the tick's own readers.
int32_t EndStage_GetScreen(void);
// The value a row of the network chat screen shows (the next rally's or stage's; 0 for the
// others and for a row out of range), for the tick's own readers.
int32_t EndStage_GetChatRowValue(int nRow);
// The screens are left for the next stage: every sound stops and the next stage's screens begin
// afresh.
void EndStage_ResetForContinue(void);
// A stage starts: no screens of its own have begun or run yet. Unlike the resets that leave the
// screens, it stops no sound.
void EndStage_ResetForStage(void);
// The screens are left to run the same stage again.
void EndStage_ResetForRestart(void);
// The game ends (also the network's message from the host that ends it).
void EndStageQuit(void);
// The same stage again, the podium flag left as it is.
void RestartStage(void);
// Whether the stage just run is the last of its rally.
BOOL EndStage_IsLastStage(void);
// The host's settings for the next stage have arrived in a network game: the end-of-stage
// screens go on to it (boRallyOver: the stage ended a rally game's rally).
void EndStage_ContinueFromNetwork(BOOL boRallyOver);
// The host's choice of the next rally and stage has arrived (a guest's): its chat screen's rows
// show it, now or when its screens begin. A host keeps its own choice.
void EndStage_TakeHostChoice(int32_t nRally, int32_t nStage);

// The frame's copy of the machine's state: taken by the display inside its critical section,
// read by the drawers.
void EndStage_TakeFrameSnapshot(void);
const EndStageFrame& EndStage_GetFrame(void);
// Test hooks: the frame the drawers read; whether the screens of this stage have begun; every
// word of the machine back to its start.
void EndStage_SetFrameForTests(const EndStageFrame& frame);
BOOL EndStage_IsBegunForTests(void);
void EndStage_ResetForTests(void);
// Test hook: the prompt the option list opened last.
const DK_PROMPT_BOX* EndStage_GetPromptForTests(void);

// The results table's scroll offset of the last two ticks, and the one drawn: SetTableScroll
// moves the current offset into the previous one and takes a new current one.
void EndStage_SetTableScroll(int16_t nScroll);
// Sets the drawn offset to previous + xFraction x (current - previous), xFraction in 16.16,
// rounded to the nearest whole value (a half goes up).
void EndStage_InterpolateTableScroll(int32_t xFraction);
int16_t EndStage_GetDrawnTableScroll(void);

// The hi-score random value of the stage, 0 to 63: the salt of its hi-score codes, kept with the
// records it sets as their check value. 0 until a stage's screens draw one.
int EndStage_GetHiScoreRandom(void);
// Test hook: sets the value the next codes read.
void EndStage_SetHiScoreRandomForTests(int nValue);
