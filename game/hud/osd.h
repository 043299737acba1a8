// The on-screen display drawn over each player's view of a race: the instrument cluster (Modern
// or Classic by the car), the standings of the four drivers around the player at the last
// split, the progress bar with its split and car markers, the co-driver's arrows, the meter,
// the stage's intro, wrong-way and finish texts, and in split screen each player's place.
//
// Threads: the frame snapshot (inside the display's critical section, no tick running) prepares
// each view's values from the race (Osd_PrepareView into gDispFrame.aOsdView); the drawing then
// reads only those, the load's tables and its own frame-to-frame state. The tick writes the
// meter, ages the co-driver icons and sets the wrong-way timers; the counters both threads
// touch are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/include/dk_types.h"
#include "engine/pc/display/dk_surf.h"
#include "game/data/gameinfo.h"

// ---- What a view shows, prepared once a frame ----

#define OSD_VIEWS 2
#define OSD_STANDING_ROWS 4
#define OSD_NETWORK_PLACES 8
// The place of a player who has passed no split yet.
#define OSD_NO_PLACE 100
// A standings row's driver when the row is empty.
#define OSD_NO_DRIVER 255
// A co-driver icon slot number: none.
#define OSD_NO_ICON 255

struct OsdViewState
{
    int32_t progress; // 16.16 fraction of the stage covered
    int32_t meter;    // 16.16, 0 to 1.0
    // The instruments: Modern, the rev fraction (16.16) and the speed; Classic, the needle's
    // angle and the drum's.
    int32_t revs;
    int32_t speed;
    int8_t gear; // 0 neutral, 7 reverse, else the gear
    BOOL rowIsHuman[OSD_STANDING_ROWS];
    uint8_t window[OSD_STANDING_ROWS];    // the places (0-15) of the rows
    uint8_t rowDriver[OSD_STANDING_ROWS]; // the rival's entry or the human's car type
    // A human row's player's name as the record held it when the frame was taken (the row shows
    // its surname, the last word).
    char rowName[OSD_STANDING_ROWS][PLAYER_NAME_SIZE + 1];
    uint8_t highlight;                    // the row that holds the player
    BOOL boWindowSet;
    // The player's place at the last split passed (0 first), OSD_NO_PLACE before one.
    int32_t place;
    // The view's player waits for the start in the TV shot, before the lights: the stage's
    // title and the word about the rally show.
    BOOL boIntro;
    // The view's player's replay plays (the view shows nothing of the display).
    BOOL boReplayPlaying;
    // The co-driver's icons as the tick left them: up to two slot numbers, and how many.
    uint8_t aIconSlot[2];
    uint8_t nIconCount;
    // The other car's progress on a super special stage (car 1).
    int32_t otherProgress;
    // Network games: each remote slot's progress, and the order of the players by place: 0 the
    // local player, 1 + s remote slot s; their car types for the logos.
    int32_t aRemoteProgress[7];
    BOOL aboRemoteRacing[7];
    uint8_t aNetOrder[OSD_NETWORK_PLACES];
    uint8_t aNetCarType[OSD_NETWORK_PLACES];
    char aszNetInitials[OSD_NETWORK_PLACES][5]; // each place's player's initials, terminated
    int32_t nNetPlaces;
    // The players in the network race besides the local one, as the tick counted them: the
    // standings panel's height.
    int32_t nNetOthers;
    // The network's settings hide the standings.
    BOOL boNetStandingsHidden;
    // The game data the drawing goes by, as it stood at the snapshot (the end of the stage's
    // ticks write the record into the same bytes): the speed in km/h (any language but English),
    // the meter's jump option, the game mode, and the rally and stage (the intro's word).
    BOOL boKmh;
    BOOL boTimedJump;
    int32_t nGameMode;
    uint8_t uSelection;
};

// ---- Loading and state ----

// Loads the display of the stage (after Osd_ResetState): per view the Modern or Classic layout
// of its player's car, the common images and fonts of the screen's size, the start lights and
// the co-driver's arrows. In the attract demo only the demo logo. Missing files leave their
// texture or font empty, without a word. TRUE.
BOOL Osd_Load(void);
// The display's per-stage state back to its start: the cat's-eye checkpoints' state, the icon
// slots, split marks, wrong-way state, standings, delays and the finish flags.
void Osd_ResetState(void);
// Stores the file-name part of the stage path (after its last backslash), upper-cased, as the
// track name the display shows; "NO TRACK" for an empty path.
void Osd_SetTrackName(const char* pszPath);
const char* Osd_GetTrackName(void);
// Flips the alternative (debug) display.
void Osd_ToggleAltDisplay(void);
// The progress bar's length in 640x480 pixels: 250 Classic, 300 Modern (the last layout loaded).
extern int32_t gnOsdBarLength;

struct DK_TEXTURE;
// The start lights the start sequence draws ("images\cntdown2.bmp", "images\go!.bmp"); NULL when
// missing.
extern DK_TEXTURE* gpOsdCountdownTexture;
extern DK_TEXTURE* gpOsdGoTexture;
// The plain white texture, for the sky's effects too; NULL when missing.
extern DK_TEXTURE* gpOsdWhiteTexture;

// ---- Geometry ----

// A rectangle authored at 640x480 scaled to the screen (truncating). The result is a shared
// rectangle, good until the next call of any of these.
const DK_RECT* Osd_ScaleRect(const DK_RECT* pRect);
// A rectangle in screen pixels moved into the view of a two-player screen (unchanged with one).
const DK_RECT* Osd_ShiftForView(const DK_RECT* pRect, int nView);
const DK_RECT* Osd_ScaleAndShift(const DK_RECT* pRect, int nView);
// A point in 16.16 fractions of the screen moved into the view of a two-player screen.
void Osd_ShiftPoint(int32_t* pxX, int32_t* pyY, int nView);
// Where a co-driver icon goes: moved for the view, then scaled from 640x480.
const DK_RECT* Osd_IconRect(const DK_RECT* pRect, int nView);

// ---- Per view and frame ----

// Prepares view nView's values from the race (inside the frame snapshot): instruments, place and
// standings, progress, and in network games the players' order.
void Osd_PrepareView(int nView);
// Draws the view's display from its prepared values.
void Osd_DrawPlayerView(int nView);
// The instrument values alone (part of Osd_PrepareView).
void Osd_PrepareInstruments(int nView);
void Osd_DrawModernCluster(int nView);
void Osd_DrawClassicCluster(int nView);
// The progress bar, the wrong-way text and the markers.
void Osd_DrawProgress(int nView);
void Osd_DrawMeter(int nView);
void Osd_DrawCoDriverIcons(int nView);
// Per view and frame once the player has finished: while the player's after-finish hold runs the
// finish is shown (the tick sends a network game's finish message and ends the race). The car's
// engine sound is lowered once. Then the finish text, or in a network game the results.
void Osd_DrawFinish(int nView);
// Whether the finish has been shown in the view this stage.
BOOL Osd_IsFinishShown(int nView);
// Draws debug line nLine (0 or 1) in white.
void Osd_DrawDebugText(int nLine);

// Whether the race is over: set by the race's tick once the after-finish holds have run out (in
// a network game once every machine's player has finished too); the race state takes it as the
// stage's end.
extern std::atomic<BOOL> gboRaceFinished;

// ---- Written by the tick and the co-driver ----

// Sets the marker of split nSplit (1..8) in the view: ahead (the split's difference is no worse
// than the last one's) or behind.
void Osd_SetSplitMark(int nSplit, BOOL boAhead, int nView);
// The marker of split nSplit in the view: 0 unset, 1 ahead, 255 behind.
int Osd_GetSplitMark(int nSplit, int nView);
// The co-driver's current icons of a view: up to two slot numbers (0-17; OSD_NO_ICON none) and
// their count, set and read by the co-driver on the tick (each word atomic: the frame reads them
// too; a view outside 0 and 1 reads none).
void Osd_SetCoDriverIcons(int nView, int nSlot0, int nSlot1, int nCount);
void Osd_GetCoDriverIcons(int nView, int* pnSlot0, int* pnSlot1, int* pnCount);
// Removes the first co-driver icon of the view (nSlot names a slot 0-17; its life ends).
void Osd_ClearMessageSlot(int nSlot, int nView);
// A cat's eye passed in the view: each icon slot with life left loses one, and a slot whose life
// has run out is cleared.
#define OSD_MESSAGE_SLOTS 18
void Osd_AgeMessageSlots(int nView);
// The car's meter value, each tick (when the meter option is on).
void Osd_UpdateMeter(int nCar);

// ---- Debug lines ----
#define OSD_DEBUG_LINES 2
#define OSD_DEBUG_TEXT_SIZE 64
BOOL Osd_IsDebugTextOn(void);
void Osd_SetDebugLine(int nLine, const char* pszText);
const char* Osd_GetDebugLine(int nLine);

// Remote slot nSlot's place (1..8) in the network race's order, 0 when it has none.
int Osd_GetNetworkPlace(int nSlot);

// ---- Test hooks ----
void Osd_SetDebugTextOnForTests(BOOL boOn);
void Osd_SetMessageSlotLifeForTests(int nView, int nSlot, int nLife);
int Osd_GetMessageSlotLifeForTests(int nView, int nSlot);
// An icon slot's position (640x480 terms).
void Osd_GetIconPositionForTests(int nView, int nSlot, int* pnX, int* pnY);
void Osd_SetNetworkPlaceForTests(int nSlot, int nPlace);
// The names of the files the display's loads asked for, while pNames is set (NULL stops).
void Osd_RecordLoadsForTests(std::vector<std::string>* pNames);
// The meter as the tick left it, per view.
int32_t Osd_GetTickMeterForTests(int nView);
// Which layouts are loaded, and a loaded texture or rectangle for the geometry tests.
BOOL Osd_IsClassicLoadedForTests(void);
BOOL Osd_IsModernLoadedForTests(void);
// Split-mark calls since the last reset and the last one's arguments.
struct OsdSplitMark
{
    int nSplit;
    BOOL boBetter;
    int nPlayer;
};
int Osd_GetSplitMarkCallsForTests(void);
OsdSplitMark Osd_GetLastSplitMarkForTests(void);
void Osd_ResetForTests(void);
