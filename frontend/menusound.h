// The menus' sounds and music: 19 short samples on three mixer channels of the menus' own, played
// through the menus' item-sound tables and by the name entry's cheats and codes, and a looped
// music stream under the main menu, on a fourth channel, that fades up to the player's music
// level. The samples and channels are the first the front end's mixer session gives out.
#pragma once

#include <cstdint>

#include "engine/common/dk_menu.h"

// The samples, numbered from the first one the menus load, in loading order.
enum MenuSample
{
    MENU_SAMPLE_WHEEL,
    MENU_SAMPLE_UPDOWN,
    MENU_SAMPLE_LEFTRIGHT,
    MENU_SAMPLE_FORWARD,
    MENU_SAMPLE_BACKWARD,
    MENU_SAMPLE_BOXMOVE,
    MENU_SAMPLE_CHEAT_ENGLISH,
    MENU_SAMPLE_SECRET_ENGLISH,
    MENU_SAMPLE_CHEAT_FRENCH,
    MENU_SAMPLE_SECRET_FRENCH,
    MENU_SAMPLE_CHEAT_GERMAN,
    MENU_SAMPLE_SECRET_GERMAN,
    MENU_SAMPLE_CHEAT_ITALIAN,
    MENU_SAMPLE_SECRET_ITALIAN,
    MENU_SAMPLE_CHEAT_SPANISH,
    MENU_SAMPLE_SECRET_SPANISH,
    MENU_SAMPLE_COMPO,
    MENU_SAMPLE_CHEATON,
    MENU_SAMPLE_CHEATOFF,
    MENU_SAMPLE_COUNT
};

// The level of a menu sound at full loudness and of the cheat-on jingle; the effects percentage
// scales both.
#define MENU_SOUND_FULL 32767
#define MENU_SOUND_JINGLE 10000
// The music channel's volume at 100 on the music scale.
#define MUSIC_FULL_VOLUME 20000

// The item-sound tables the menus are built with: the main menu's, the standard one and the
// name entry menus'. MenuSound_Initialise fills them.
extern DK_MENU_FEEDBACK gMainMenuSounds;
extern DK_MENU_FEEDBACK gStandardMenuSounds;
extern DK_MENU_FEEDBACK gNameEntryMenuSounds;

// Opens the three menu channels, loads the samples and fills the tables, and lets the music be
// set up again; the main step calls it once the front end's mixer session is up.
void MenuSound_Initialise(void);

// Item sounds (the tables' entries): when nHappened is set, the sample replaces whatever plays
// on menu channel 0. The move and value-change sounds set the channel's volume even when
// nothing happened.
void MenuSound_PlayMove(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nHappened);
void MenuSound_PlayLeftRight(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nHappened);
void MenuSound_PlayForward(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nHappened);
void MenuSound_PlayBackward(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nHappened);
void MenuSound_PlayWheel(DK_MENU* pMenu, DK_MENU_ITEM* pItem, int32_t nHappened);

// A panel swinging in or out.
void MenuSound_PlayBoxMove(void);
// A cheat switched on: the language's spoken cheat on channel 2 over the jingle on channel 1.
void MenuSound_PlayCheatOn(void);
// A cheat switched off: its jingle on channel 1, over whatever else plays.
void MenuSound_PlayCheatOff(void);
// A valid entry code: every channel falls silent for it.
void MenuSound_PlaySecret(void);

// The menu sounds' loudness, 0 to 100 % of their levels.
void MenuSound_SetEffectsPercent(int nPercent);
// Sets menu channel 0-2 to a level scaled by the effects percentage.
void MenuSound_SetChannelVolume(int nChannel, int nLevel);

// Once a main-menu frame: starts the music the first time, plays it again if it ended, and
// raises it one point towards the record's music level. A stream that cannot be set up is not
// tried again until the next MenuSound_Initialise.
void Music_Update(void);
// The music's loudness on the 0 to 100 scale.
void Music_SetVolume(int nVolume);
int MenuSound_GetMusicVolume(void);
// Stops the front end's music, before the front end is torn down.
void Music_Stop(void);
