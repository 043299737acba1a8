// The front end's pictures and palettes, all of our own drawing, under its disc root:
//
//   images/...           the menus' sprites, the centre icons, the main menu's labels and mode
//                        pictures per language, the country pictures and car badges, and the
//                        frames of the ten waving flags (images/FLAG/...)
//   palettes/...         the 8-bit displays' palettes of the pictures that have colours of
//                        their own, the flags', the cars' and two plain variants
//
// The game asks for some pictures under "IMAGES\" and for others under "images\", matching
// names without regard to case: all of them share one folder, as two folders whose names differ
// only in case would leave one of them out of reach.
//
// Every picture is 8 bits a pixel with a 256-colour table. Index 0 is black and is the sprite
// blits' see-through key: opaque pixels never use it. An 8-bit display holds one palette at a
// time, so every front-end palette shares entries 0..191 with the base palette
// (FrontEndBasePalette()) and only 192..255 are a picture's own. Plain sprites draw with entries
// 1..191 alone; the centre icons and the flags add colours of their own in 192..255, and their
// colour tables equal their palette files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datakit/palette_writer.h"

namespace datakit
{

// A file of the front end's data: its path under the front end's disc root, folders joined by
// "/", with the case the game's own names have (the game matches them without case).
struct FrontEndFile
{
    std::string path;
    std::vector<uint8_t> bytes;
};

// The first palette entry a picture may have of its own.
inline constexpr int kFirstOwnColour = 192;

struct FrontEndSprite
{
    const char* path;
    int width;
    int height;
};

// The fixed sprites, over the base palette's shared entries. The menus' info frame is drawn 142
// pixels right of its narrow panel and 2 above it, whose heading starts 331 pixels right of the
// panel at 640x480: 400 wide, the frame leaves the heading and its lines about 200 pixels inside
// it and ends at x 671 in the rally set-up; 150 high, it is no taller than their text. The small
// name panel is drawn from (0.5, 0.2) of the screen and holds the player's lines and the text box
// the name entry draws on it, at 640x480. The option panel and the records tables' panel hold the
// options' pages: 0.7 of the screen high, and wide enough for the value boxes and the times the
// pages draw beyond 0.7 from their left; the done button fits the 0.055 of the width before its
// item's label.
inline constexpr FrontEndSprite kFrontEndSprites[] = {
    {"images/select/select.bmp", 256, 256},   {"images/METAL/OPTION.BMP", 544, 336},
    {"images/METAL/NAME.BMP", 320, 48},       {"images/METAL/NAMSMALL.BMP", 288, 190},
    {"images/LOAD/LOADPAN.BMP", 480, 40},     {"images/HISCORE/HIPANEL.BMP", 544, 336},
    {"images/LEDS/LIGHTOFF.BMP", 12, 12},     {"images/LEDS/LIGONGR.BMP", 12, 12},
    {"images/LEDS/LIGHTON.BMP", 12, 12},      {"images/LCDPANEL/LCD_LEF.BMP", 14, 28},
    {"images/LCDPANEL/LCD_RIG.BMP", 14, 28},  {"images/LCDPANEL/LCD_MID.BMP", 8, 28},
    {"images/SWITCHES/SWITCHON.BMP", 28, 20}, {"images/SWITCHES/SWITCHOF.BMP", 28, 20},
    {"images/SLIDER/STRIP.BMP", 200, 8},      {"images/SLIDER/SLIDEBIT.BMP", 12, 16},
    {"images/BUTTON/DONE_IN.BMP", 32, 20},    {"images/BUTTON/DONE_OUT.BMP", 32, 20},
    {"images/INFOBOX/L_INFO.BMP", 384, 144},  {"images/INFOBOX/R_INFO.BMP", 384, 144},
    {"images/THUMBS/FRAME.BMP", 160, 120},    {"images/PLAYERS/1PLAY.BMP", 128, 96},
    {"images/PLAYERS/2PLAY.BMP", 128, 96},    {"images/PLAYERS/HOST.BMP", 128, 96},
    {"images/PLAYERS/JOIN.BMP", 128, 96},     {"images/NET/LOGOS.BMP", 256, 64},
    {"images/NET/NETPANEL.BMP", 400, 200},
};

// The centre icons under images/CENICON/, drawn with their centre at the item's point, and the
// palettes (under palettes/) that carry their colours. The variant set's globe serves both
// globe icons, so its two palettes are equal.
inline constexpr int kCentreIconWidth = 176;
inline constexpr int kCentreIconHeight = 232;
struct CentreIcon
{
    const char* file;
    const char* palettes[2]; // the second may be null
};
inline constexpr CentreIcon kCentreIcons[] = {
    {"GLOBE_CH.BMP", {"globe_ch.pal", nullptr}},
    {"GLOBE_TI.BMP", {"globe_ti.pal", nullptr}},
    {"CONE.BMP", {"cone.pal", nullptr}},
    {"SPANNER.BMP", {"spanner.pal", nullptr}},
    {"DISK.BMP", {"disk.pal", nullptr}},
    {"quit.BMP", {"quit.pal", nullptr}},
    {"G_GLOBE.BMP", {"g_globe_ch.pal", "g_globe_ti.pal"}},
    {"G_CONE.BMP", {"g_cone.pal", nullptr}},
    {"G_SPAN.BMP", {"g_spanner.pal", nullptr}},
    {"G_DISK.BMP", {"g_disk.pal", nullptr}},
    {"G_quit.BMP", {"g_quit.pal", nullptr}},
};

// The main menu's seven items, and their pictures per language: images/MAINOPTS/<LANGUAGE>/
// main_sel.bmp (the labels, a row an item) and main_shd.bmp (their shadows), and
// ANIM/<LANGUAGE><item>.bmp (an illustration of the mode with its name).
inline constexpr int kMainMenuItems = 7;
inline constexpr int kLabelSheetSize = 256;
inline constexpr int kModePictureSize = 400;

// Country pictures (images/COUNTRY/) and car badges (images/CARLOGOS/), the same size as a flag.
inline constexpr int kPictureWidth = 182;
inline constexpr int kPictureHeight = 128;
// The car badges' plate, the rows along their top that hold the maker's emblem and name: the car
// select draws the car over the rest, which is see-through.
inline constexpr int kBadgePlateHeight = 30;
inline constexpr const char* kCountryPictures[] = {
    "UK", "CORSICA", "INDONES", "SWEDEN", "NEWZEA", "AUSTR", "MONACO", "SSSTAGE", "SECRET"};
inline constexpr const char* kCarBadges[] = {"ORIBAN", "PELA",   "BRANK", "ARLO", "HALD", "KORVA",
                                             "TM",     "MIRELA", "SANR",  "VERN", "M4R"};

// The ten waving flags: frames images/<path>NNN.bmp, NNN from 001, each with the palette
// palettes/flags/<palette> holding its cloth's colours.
inline constexpr int kFlagFrames = 15;
struct FlagAnimation
{
    const char* path;
    const char* palette;
};
inline constexpr FlagAnimation kFlags[] = {
    {"FLAG/UK/UK/UK", "FUK.PAL"},
    {"FLAG/CORSICA/COR/COR", "FCOR.PAL"},
    {"FLAG/INDONESIA/IND/IND", "FIND.PAL"},
    {"FLAG/SWEDEN/SWE/SWED", "FSWE.PAL"},
    {"FLAG/NEWZEAL/NZEAL/NEWZ", "FNEW.PAL"},
    {"FLAG/GREECE/GRE/GRE", "FGRE.PAL"},
    {"FLAG/AUS/AUS/AUS", "FAUS.PAL"},
    {"FLAG/SUPER/SUPE_", "FSUP.PAL"},
    {"FLAG/SECRET/SEC_", "FSCRT.PAL"},
    {"FLAG/CHEQ/CHEQ_", "FCHE.PAL"},
};

// The car select's palettes (palettes/Cars/<name>.pal), in car type order.
inline constexpr const char* kCarPalettes[] = {"ORIBAN", "SALMA",    "BRANK", "TORQUAD",  "KV220",
                                               "MK2",    "KORVANSA", "PIKA",  "ALTISSIM", "MERIDAN",
                                               "TALVEN", "LUMIER",   "M4R",   "ALCYNA"};

// Every picture and palette above, with the LED and network palettes (palettes/LITEONGR.PAL,
// palettes/NET.PAL) and the stage select's thumbnails (frontend_thumbs.h).
std::vector<FrontEndFile> FrontEndArtFiles();

} // namespace datakit
