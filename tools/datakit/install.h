// The demo installation: what a machine looks like after the game was installed from its
// disc, laid out under one directory.
//
//   DIR/registry.ini                 drive map (C:, D:) and the game's key
//   DIR/c/                           drive C: (the game's log c:\error.txt lands here)
//   DIR/c/Dezor/save/                hard-disk root, HDPath=C:\Dezor
//   DIR/c/Dezor/ini/                 start-up screens: legal.bmp per language directory,
//                                    loading.bmp, and their palettes legal.pal, loading.pal
//   DIR/disc/                        drive D:, the game disc, CDPath=D:
//   DIR/disc/game/language/*.txt     the game's texts, DKPR gzip
//   DIR/disc/game/images/            the car shadow's image (shadpc.bmp colour, shadam.bmp
//                                    alpha) and the frame-rate image fps2.bmp
//   DIR/disc/game/images/osdnew/, DIR/disc/game/fonts/
//                                    the race display's pictures and fonts (hud_writer.h)
//   DIR/disc/game/stages/demo/       the demo stage: demo.c3d, .obj, .sht, .hzn, .hpc, .dat
//   DIR/disc/game/<CC>/<n>/, DIR/disc/game/SECRET/<NAME>/
//                                    every stage the menus can start, each country's with a
//                                    road of its own (country_stages.h), New Zealand's first
//                                    the demo stage
//   DIR/disc/new_fe/language/*.txt   the front end's texts, plain
//   DIR/disc/new_fe/FONTS/*.FON      the front end's sixteen menu fonts
//   DIR/disc/new_fe/ini/basepal.pal  the menus' 8-bit palette, the backdrop's colour table
//   DIR/disc/new_fe/images/backdrop/main.bmp
//                                    the backdrop the menus pan over
//   DIR/disc/new_fe/images/, palettes/, OBJECTS/MAINMENU/, OBJECTS/Cars/, sounds/
//                                    the menus' sprites, icons, labels, pictures and flags,
//                                    the 8-bit displays' palettes, the spinning mode objects,
//                                    the car select's cars and the menu samples
//                                    (frontend_art.h, frontend_objects.h, frontend_cars.h,
//                                    frontend_sounds.h)
//   DIR/disc/game/sounds/speech/<language or helium>/endstage/
//                                    the spoken end-of-stage comments, 1.WAV to 16.WAV
//   DIR/disc/game/sounds/speech/<language or helium>/codriver/, countdwn/
//                                    the co-driver's pace-note words and the start's countdown
//                                    (codriver_writer.h)
//   DIR/disc/game/sounds/prangs/, accident/
//                                    the crash sounds (crash_sound_writer.h)
//   DIR/disc/game/WELCOME/<CODE>/    the welcome screen's set of each rally: palette, flag
//                                    picture and two fonts (welcome_writer.h)
//   DIR/disc/music/                  WAVPath=D:\music: the front end's music stream
//                                    (new_fe/sounds/music/frontend.wav)
//   DIR/disc/movies/                 AVIPath=D:\movies: the rally school's introduction movie
//                                    (game/rallschl/avi/zoom.avi)
//   DIR/disc/game/RALLSCHL/          the rally school's lessons, pans, key help and loading
//                                    screen (school_writer.h), and its instructor's speech in
//                                    every language (school_speech_writer.h)
//
// The data files the game loads whole (the stages' files, models, pictures, fonts, samples,
// replays) are stored gzip-compressed in the DKPR wrapper wherever that takes fewer disk blocks
// (dkpr_writer.h); the streamed music, the movies, the palettes and the registry file are plain.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/datakit/file_io.h" // Error
#include "tools/datakit/stage_skies.h"

namespace datakit
{

struct StageRoad;

// Each data directory on the disc has its own set of texts.
enum class TextSet
{
    FrontEnd,
    Game,
};

inline constexpr int kFrontEndStrings = 254;
inline constexpr int kGameStrings = 322;
// The screen-size folders of the loading screen's fonts.
inline constexpr const char* kLoadingFontSizes[] = {"320", "512", "640", "800"};
inline constexpr int kLanguageCount = 5;
// File base names in the game's language order (0 English ... 4 Italian).
inline constexpr const char* kLanguageFiles[kLanguageCount] = {"english", "french", "german",
                                                               "spanish", "italian"};
inline constexpr const char* kGameKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmorra\\Dezor\\1.00";

// The front end's menu fonts ("FONTS\<name>.FON" under its disc root), in loading order.
inline constexpr int kFrontEndFontCount = 16;
inline constexpr const char* kFrontEndFonts[kFrontEndFontCount] = {
    "TITLE",   "OP_RED",  "OPTIONS", "OPT_GREY", "RED_DY",  "BLUE_DY", "GREY_DY", "GR_INFO",
    "BL_INFO", "RED_LCD", "WHITTIT", "WHITSEAR", "BLUETIT", "WHITE",   "GREY",    "YELLOW"};
// The car shadow's images are this many pixels square.
inline constexpr int kShadowImageSize = 64;
// The speech folders ("sounds\speech\<folder>\" under the game root), in the game's language
// order and then the helium voice's, and the spoken end-of-stage comments in each
// ("endstage\1.WAV" onwards).
inline constexpr const char* kSpeechFolders[] = {"english", "french",  "german",
                                                 "spanish", "italian", "helium"};
inline constexpr int kEndStageSamples = 16;
// The pause menu's samples ("sounds\menu\" under the game root), in the order the game numbers
// them: each a short tone of its own pitch, 22,050 Hz 16-bit mono.
inline constexpr int kPauseMenuSamples = 4;
inline constexpr const char* kPauseMenuSampleFiles[kPauseMenuSamples] = {
    "FORWARD.WAV", "BACKWARD.WAV", "LEFTRIGH.WAV", "UPDOWN.WAV"};
inline constexpr double kPauseMenuSampleHertz[kPauseMenuSamples] = {1320.0, 560.0, 990.0, 740.0};
inline constexpr int kPauseMenuSampleMilliseconds[kPauseMenuSamples] = {150, 150, 90, 90};
// Language directories of the legal screen, in the game's language order.
inline constexpr const char* kLanguageDirectories[kLanguageCount] = {"ENGLISH", "FRENCH", "GERMAN",
                                                                     "SPANISH", "ITALIAN"};

// Stand-in texts for the string numbers nothing asks for (the wording is in game_texts.h and
// frontend_texts.h): string n reads "<set's word> n" in the language.
std::vector<std::string> PlaceholderTexts(TextSet set, int language, int count);

struct InstallSummary
{
    std::filesystem::path root; // absolute
    std::filesystem::path registryFile;
    std::vector<std::filesystem::path> directories; // deepest ones made, parents implied
    std::vector<std::filesystem::path> files;
};

// A stage's folder as the game loads it, "<stem>.*" in `dir` (which must exist): the road's
// stage files (stage_writer.h), the horizon record, the animations, the surfaces the road and
// its verges carry, no moving objects, the cat's eyes and the reference times of the three
// difficulties ("<stem>n.cjp", "i" and "e"), the track cameras and the loading screen's
// backgrounds; everything but the start positions and replays. Returns the files written, in
// order; throws Error on failure. Safe to run for several folders at once.
// The sky ring (".hzn") and the loading pictures are painted under the sky the conditions give.
std::vector<std::filesystem::path> WriteStageFolder(const std::filesystem::path& dir,
                                                    const std::string& stem, const StageRoad& road,
                                                    const StageConditions& conditions);
// The stage's sky ring, "<stem>.hzn", and its loading pictures, "<stem>.LOA" and "<stem>.LOL",
// under the sky its conditions give; the files written, in that order.
std::vector<std::filesystem::path> WriteStageSky(const std::filesystem::path& dir,
                                                 const std::string& stem,
                                                 const StageConditions& conditions);

// The demo stage's files as the game loads stage `stage` (1-based) of the demo country:
// "NZ\\<stage>\\NZ<stage>" under the game root gameDir, with everything but the start positions
// and replays beside it. Returns the stage's folder; throws Error on failure.
std::filesystem::path WriteDemoCountryStage(InstallSummary& summary,
                                            const std::filesystem::path& gameDir, int stage);

// Creates the directory (and its parents) and lists it in the summary; throws Error when it
// cannot be made.
void MakeDirectory(InstallSummary& summary, const std::filesystem::path& dir);

// The loading screen's title and data fonts, "<size>\\Title.fon" and "Data.fon" under `fonts`
// (a country's "FONT" folder) for each screen-size folder.
void WriteLoadingFonts(InstallSummary& summary, const std::filesystem::path& fonts);

// The spoken end-of-stage comments under the game root gameDir: "1.WAV" to "16.WAV" of
// "sounds\speech\<folder>\endstage\" for each speech folder, 11,025 Hz 16-bit mono. Throws
// Error on failure.
void WriteEndStageSpeech(InstallSummary& summary, const std::filesystem::path& gameDir);
// The pause menu's samples under the game root gameDir. Throws Error on failure.
void WritePauseMenuSounds(InstallSummary& summary, const std::filesystem::path& gameDir);

// The zlib level the installation's data files are compressed at (dkpr_writer.h).
inline constexpr int kInstallGzipLevel = 4;

// What an installation holds beyond what every test of the game needs.
struct InstallOptions
{
    // The stages of the countries other than New Zealand's first, second and seventh and of the
    // secret set (country_stages.h): the most costly part to write, which only a game played
    // through those countries loads.
    bool countryStages = true;
};

// Creates or refreshes the installation under `dir` (created when missing), rewriting the
// same data files each time. An existing registry file keeps the values of the game's key and
// gains the ones it lacks; its drive map is set to this installation. Throws Error on failure.
InstallSummary InstallDemo(const std::filesystem::path& dir, const InstallOptions& options = {});
// The installation without the other countries' stages, for tests that stay in New Zealand.
inline InstallSummary InstallDemoForTests(const std::filesystem::path& dir)
{
    return InstallDemo(dir, InstallOptions{.countryStages = false});
}

} // namespace datakit
