// The attract demo and the message roll.
//
// The attract demo plays a stage's stored replay behind a logo and a flashing prompt until a
// new button or key press, or until about 30 seconds have passed. The message roll is a list
// of 70 lines scrolling up the UK podium's screen while the donut replay (".DNT") plays; it
// follows a championship's podium and grants its reward. In the demo its lines can also slide
// across the bottom of the screen one at a time (the title slide).
//
// The updates run on the tick; the draws run on the frame and read what the tick left.
#pragma once

#include <cstdint>

#include "engine/include/dk_types.h"

// The roll's length, and the lines the title slide cycles through.
#define MESSAGE_ROLL_LINES 70
#define MESSAGE_ROLL_TITLE_FIRST 10
#define MESSAGE_ROLL_TITLE_LAST 55

// The demo clock at which the demo ends (just under 30 seconds, 16.16).
#define DEMO_LOGO_END_TIME 0x1DFFFF

// The title slide's states: sliding in, waiting off the right edge, sliding out, holding.
#define ROLL_TITLE_SLIDE_IN 0
#define ROLL_TITLE_WAIT 1
#define ROLL_TITLE_SLIDE_OUT 2
#define ROLL_TITLE_HOLD 3

// The game data bits the roll reads and writes: the title slide in the demo (session flags),
// the difficulty (byte 24 bits 3-4) with its two reward bits, and the once-only reward guard
// (byte 17, a spare byte of the options that the hand-over copies both ways).
#define ATTRACT_ROLL_IN_DEMO_BYTE 0
#define ATTRACT_ROLL_IN_DEMO_BIT 0x02
#define ATTRACT_DIFFICULTY_BYTE 24
#define ATTRACT_DIFFICULTY_SHIFT 3
#define ATTRACT_DIFFICULTY_MASK 0x18
#define ATTRACT_REWARD_BITS 0xC0
#define ATTRACT_REWARD_GUARD_BYTE 17
#define ATTRACT_REWARD_GUARD_BIT 0x01

// The demo's stage set-up: loads the logo ("images\demo\demologo.bmp", hard-disk copy) and
// starts the clock, the prompt and the button reader afresh.
void DemoLogo_Init(void);
// The frame's logo and prompt (text 59, shown 16 frames of every 26), and the roll's title
// when the game data asks for it; 1 once the demo clock has passed DEMO_LOGO_END_TIME.
int32_t DemoLogo_Draw(void);
// One tick of the demo: every controller's held buttons and the keyboard read together; 1
// when the demo should end (a press that changes them, or the clock past the end time while
// the first recorder is not recording).
int32_t DemoLogo_Update(void);

// The donut replay "<game root>\<name>.DNT", loaded whole into the next loaded replay slot;
// a log line says whether it was found.
void LoadDonutReplay(const char* pszName);
// Starts the donut replay from its start with the orbit camera, once: only when it loaded and
// the roll is enabled.
void PlayDonutReplay(void);

// Sets the roll up for the podium. nMode 0 shows no reward; 1 to 6 is a championship's reward
// roll (the podium then finishes into the roll and grants the reward).
void MessageRoll_Init(int32_t nMode);
// The roll's mode as MessageRoll_Init set it (0 before).
int32_t MessageRoll_GetMode(void);
// The reward of an enabled roll: at difficulty 1 the two reward bits (once a game data record),
// then difficulty 0 or 1 raised by one.
void MessageRoll_GrantReward(void);
// The podium is over and the roll runs: MessageRoll_IsFinished and MessageRoll_IsRunning
// answer 1 from here.
void MessageRoll_Finish(void);
int32_t MessageRoll_IsFinished(void);
BOOL MessageRoll_IsRunning(void);
// A stage's fresh start: the roll not finished.
void MessageRoll_Reset(void);
// One tick of the roll: 1 when the first player skips it (the fade out started), else 0 as
// it scrolls up by two pixels.
int32_t MessageRoll_Update(void);
// The frame's roll: the lines from the scroll position down to the screen's bottom.
void MessageRoll_Draw(void);

// The title slide: back to line 10 off the right edge; one tick of it; the drawn position
// between the last two ticks' (16.16 fraction); the frame's line near the screen's bottom.
void MessageRoll_ResetEntrance(void);
void MessageRoll_UpdateEntrance(void);
void MessageRoll_SetEntrancePosition(int32_t xFraction);
void MessageRoll_DrawTitle(void);

// Test hooks.
// The roll's line n (wrapped), its top line and scroll position.
const char* MessageRoll_GetLine(int nLine);
int MessageRoll_GetTopLineForTests(void);
int32_t MessageRoll_GetScrollForTests(void);
// The title slide: state, line and x (centre, pixels) after the last tick; the drawn x.
struct RollTitleState
{
    int nState;
    int nLine;
    int32_t nX;
    int32_t nDrawnX;
};
RollTitleState MessageRoll_GetTitleForTests(void);
// What the last DemoLogo_Draw did: the prompt shown, the roll's title drawn.
struct DemoLogoDrawRecord
{
    BOOL boPrompt;
    BOOL boTitle;
};
DemoLogoDrawRecord DemoLogo_GetDrawRecordForTests(void);
// The demo clock (16.16 seconds).
int32_t DemoLogo_GetClockForTests(void);
// Sets the finished flag as the podium would.
void MessageRoll_SetFinishedForTests(int32_t nFinished);
// Every word of the module back to its start (the logo texture and the donut slot forgotten).
void Attract_ResetForTests(void);
