// The welcome screen's sets, one folder a rally under the game folder:
//
//   WELCOME/<CODE>/<CODE>.pal            the screen's 8-bit palette
//   WELCOME/<CODE>/flag_<CODE>.bmp       the country's flag (flag_designs.h), 640x480, 8 bits
//                                        over that palette (the game keeps its indices)
//   WELCOME/<CODE>/fonts/<CODE>_wel.fon  the large font of the greeting
//   WELCOME/<CODE>/fonts/main_<CODE>.fon the main font of the name under it
//
// with the codes NEW, GRE, MON, AUS, SWE, COR, IND, UK and SUP (the super special stages) by
// rally 0 to 8. The congratulations screen before the podium reads the same files.
//
// The palette: 0 black, 1 white (the main font's ink), 2 the fonts' dark outline, 3 the gold of
// the greeting, 4-15 greys, 16-159 three cloth colours of 48 shades each, 160-175 the pole's
// metal, 176-255 the dark backdrop. The fonts' colours are those entries exactly, as the game
// matches a font's colours to the display's palette.
#pragma once

#include <filesystem>
#include <vector>

#include "tools/datakit/image_writer.h"
#include "tools/datakit/palette_writer.h"

namespace datakit
{

inline constexpr const char* kWelcomeCodes[] = {"NEW", "GRE", "MON", "AUS", "SWE",
                                                "COR", "IND", "UK",  "SUP"};
inline constexpr int kWelcomeRallies = 9;
inline constexpr int kWelcomeWidth = 640;
inline constexpr int kWelcomeHeight = 480;

// Rally 0 to 8.
Palette WelcomePalette(int rally);
Image WelcomeFlag(int rally);
std::vector<uint8_t> WelcomeFont();
std::vector<uint8_t> WelcomeMainFont();

struct InstallSummary;
// Writes every rally's folder under `gameDir`/WELCOME, noting each in the summary. Throws Error
// when it cannot.
void WriteWelcomeSets(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
