// The end-of-stage screens' logos under the game folder's "images\":
//
//   logos2.bmp    256x256, 8 bits: the rally flags (rallies 0 to 9, 24x12 each) and the car
//                 makers' badges (car types 0 to 13 but 12, 52x22 each)
//   milllogo.bmp  64x32, 8 bits: car type 12's badge in its top-left corner
//
// Flag r lies at (2 + 26 (r mod 8), 2 + 14 (r / 8)), the badge of car type c at
// (2 + 54 (c mod 4), 34 + 24 (c / 4)); the game draws them from these rectangles. Everything
// else is black. The flags are the front end's designs (flag_designs.h) in flat colours, the
// badges a shape in a colour with the maker's name lettered across it.
#pragma once

#include <filesystem>

#include "tools/datakit/image_writer.h"

namespace datakit
{

inline constexpr int kLogoSheetSize = 256;
inline constexpr int kSeparateLogoWidth = 64;
inline constexpr int kSeparateLogoHeight = 32;
inline constexpr int kLogoFlags = 10;
inline constexpr int kFlagWidth = 24;
inline constexpr int kFlagHeight = 12;
inline constexpr int kCarLogos = 14;
inline constexpr int kCarLogoWidth = 52;
inline constexpr int kCarLogoHeight = 22;
// The car type whose badge has the image of its own.
inline constexpr int kSeparateCarLogo = 12;

struct LogoRect
{
    int x, y, w, h;
};
// A rally's flag (0 to 9) and a car type's badge (0 to 13; car type 12's in its own image).
LogoRect FlagRect(int rally);
LogoRect CarLogoRect(int carType);

Image LogoSheetImage();
Image SeparateLogoImage();

struct InstallSummary;
// Writes both images under `gameDir`/images, noting each in the summary. Throws Error when it
// cannot.
void WriteEndStageLogos(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
