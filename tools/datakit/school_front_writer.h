// The rally school's own front end: its menus, pages and sounds under the game folder's
// "RALLSCHL" (the disc's "Game\RallSchl"), the commentary of each lesson beside them, and a
// short movie of each lesson under the movies root.
//
//   RALLSCHL\ini\schlpal.pal           the display's palette, the menus' (as cabin.pal)
//   RALLSCHL\palettes\cabin.pal        the menus and movies
//   RALLSCHL\palettes\results.pal      the results page
//   RALLSCHL\palettes\complet.pal      the page of a completed level
//   RALLSCHL\FONTS\BLAKTIP.FON, GREYTIP.FON, REDTIP.FON
//                                      the menus' felt-tip inks: items, items not open yet,
//                                      the current item
//   RALLSCHL\FONTS\CO_BOLD.FON, FATWRIT.FON
//                                      the results' headings and totals, and their rows
//   RALLSCHL\FONTS\COM_FONT.FON        the completed level's page
//   RALLSCHL\IMAGES\MENU\RSBACK.BMP    the menus' room, 640x480; the fan stands at (367, 184),
//                                      the plant at (183, 130), the board the menus are
//                                      written on to the right
//   RALLSCHL\IMAGES\MENU\RSLOGO.BMP    the school's sign, drawn at (454, 96) on the main menu
//   RALLSCHL\IMAGES\MENU\FAN\FAN0-30.BMP, PLANT\PLANT0-30.BMP
//                                      the fan turning its head from left to right and the plant
//                                      swaying, frame 0 at one end and 30 at the other
//   RALLSCHL\IMAGES\MENU\WIPE\WIPE01-22.BMP
//                                      a fresh sheet drawn down over the board, from (444, 66)
//   RALLSCHL\IMAGES\MENU\VIDEO001.BMP  the monitor the lesson's movie plays in: its screen is
//                                      the movie's window, (80, 32) 320x208
//   RALLSCHL\IMAGES\MENU\COM_BACK.BMP, TICK.BMP
//                                      the certificate of a completed level and its ticks
//   RALLSCHL\IMAGES\RESULTS\RESULTS.BMP, PASSFAIL\PASS.BMP, FAIL.BMP
//                                      the report sheet and its two stamps, drawn at (236, 320)
//   RALLSCHL\sounds\menu\WHEEL.wav, UPDOWN.wav, TOGGLE.wav, SELECT.wav, BACK.wav
//   RALLSCHL\AVI\<EASY|MEDIUM|HARD>\<LANGUAGE>\<n>.wav
//                                      the instructor's commentary of lesson n (1-based) in each
//                                      language folder (ENGLISH ... ITALIAN)
//   movies: game\rallschl\AVI\<EASY|MEDIUM|HARD>\<n>.avi
//                                      lesson n's film (school_movie_writer.h): its course from
//                                      above, the line to drive and the lesson's words
//
// Every palette has the same first sixteen entries (the fonts' inks and the stamps' colours),
// then 24 shades of its page's own (greys for the menus, paper for the results, gold for the
// completed level) and a 6 x 6 x 6 colour cube. Every picture is an 8-bit BMP over the palette
// of the page that shows it, whose indices the game keeps. The sounds are 11,025 Hz, 16-bit mono
// tones, each of its own pitch; the commentaries short phrases of tones, distinct by level,
// lesson and language.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/datakit/install.h"
#include "tools/datakit/palette_writer.h"

namespace datakit
{

struct SchoolFrontFile
{
    std::string path; // relative to its root, '/' between components
    std::vector<uint8_t> bytes;
};

inline constexpr const char* kSchoolFrontLevelFolders[] = {"EASY", "MEDIUM", "HARD"};
inline constexpr int kSchoolFrontAnimationFrames = 31;
inline constexpr int kSchoolFrontWipeFrames = 22;

// The palettes: the menus' (also the display's), the results page's and the completed level's.
Palette SchoolMenuPalette();
Palette SchoolResultsPalette();
Palette SchoolCompletePalette();

// The files under the game folder (paths start "RALLSCHL/"), and the movies under the movies
// root (paths start "game/rallschl/").
std::vector<SchoolFrontFile> SchoolFrontGameFiles();
std::vector<SchoolFrontFile> SchoolFrontMovieFiles();

// Writes both sets under their roots, listing directories and files in the summary; throws
// Error when a file cannot be written.
void WriteSchoolFront(InstallSummary& summary, const std::filesystem::path& gameDir,
                      const std::filesystem::path& movieRoot);

} // namespace datakit
