// The set-up and repair screen's files: everything under the game folder's "setrep\" (its eleven
// fonts, the backdrop, the thirty marks of the service clock, seven icons, the arrows, the
// highlight bar, three bars and a panel the screen loads but never shows, the seven menu samples,
// each country's seven stage pictures and fifteen frames of its plaque, and the same for the
// secret stages and the rally school), its palette on the hard disk ("ini\setrpal.pal") and its
// looping music under the music root ("game\setrep\Sound\SETUP.WAV").
//
// Every picture is an 8-bit BMP over the screen's own palette, so the 8-bit display shows it as
// drawn; the fonts carry their ink in the colours the screen's palette holds. The samples are
// 22,050 Hz, 16 bits, mono, each a tone of its own pitch, so a listener tells them apart by pitch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/datakit/install.h"
#include "tools/datakit/palette_writer.h"

namespace datakit
{

struct SetupScreenFile
{
    std::string path; // relative to its root, '/' between components
    std::vector<uint8_t> bytes;
};

inline constexpr int kSetupSamples = 7;
inline constexpr const char* kSetupSampleFiles[kSetupSamples] = {
    "WHEEL.WAV", "UPDOWN.WAV", "TOGGLE.WAV", "FORWARD.WAV", "BACK.WAV", "DO.WAV", "UNDO.WAV"};
inline constexpr double kSetupSampleHertz[kSetupSamples] = {392, 988, 1175, 1480, 698, 1760, 554};
// The stage pictures' and plaque frames' folders: the eight countries' codes, then the secret
// stages' and the school's.
inline constexpr const char* kSetupCountryCodes[] = {"nz", "gr", "mc", "aus",
                                                     "sw", "co", "in", "uk"};
inline constexpr int kSetupStagePictures = 7;
inline constexpr int kSetupPlaqueFrames = 15;

// The screen's palette: black (the see-through colour of every blit) first, then the colours of
// its fonts, condition bars and frame, a grey ramp and a 6 x 6 x 6 colour cube.
Palette SetupPalette();

// The files under the game folder (paths start "setrep/"), the hard disk's palette (path
// "ini/setrpal.pal") and the music (path "game/setrep/Sound/SETUP.WAV" under the music root).
std::vector<SetupScreenFile> SetupScreenGameFiles();
SetupScreenFile SetupScreenPaletteFile();
SetupScreenFile SetupScreenMusicFile();

// Writes all three sets under their roots, listing directories and files in the summary;
// throws Error when a file cannot be written.
void WriteSetupScreen(InstallSummary& summary, const std::filesystem::path& hardDisk,
                      const std::filesystem::path& gameDir, const std::filesystem::path& musicDir);

} // namespace datakit
