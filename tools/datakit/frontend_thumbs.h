// The time-trial stage select's thumbnails and their palettes, under the front end's disc root:
//
//   images/THUMBS/<set><NNN>.bmp        a picture of each stage, NNN its number from 001
//   images/THUMBS/super/<name>.bmp      the super special stages' (each country's seventh)
//   images/THUMBS/secret/<name>.bmp     the secret stages'
//   palettes/thumbs/<prefix><N>.pal     each picture's palette for 8-bit displays, N from 1
//
// The game asks for "images\thumbs\...": it matches names without regard to case, and the frame
// sprite the pictures sit in already has the folder images/THUMBS, so they share it.
//
// A thumbnail is blitted 4 pixels inside its 160x120 frame and is opaque throughout. It is a
// landscape in its country's colours, held in entries 192..255 of its own over the shared ones
// as the centre icons' are, with a road wound from the stage's own seed and the stage's label
// from the stage list (its number, or SS) in a corner; its colour table is its palette file.
#pragma once

#include <vector>

#include "tools/datakit/frontend_art.h"

namespace datakit
{

inline constexpr int kThumbnailWidth = 152;
inline constexpr int kThumbnailHeight = 112;

struct ThumbnailSet
{
    const char* pictures; // under images/THUMBS/, before the stage's number
    const char* palettes; // under palettes/thumbs/, before the stage's number
    int stages;
};

// In the game's country order; the seventh stage of a country that has one is a super special.
inline constexpr ThumbnailSet kCountryThumbnails[] = {
    {"NZ/NEWZ", "NZ/BASENZ_", 6}, {"GR/GRE", "GR/FGRE_", 7}, {"MC/MC", "MO/FMON_", 6},
    {"AU/AUS", "AU/FAUS_", 7},    {"SW/SWE", "SW/FSWE_", 6}, {"CO/COR", "CO/FCOR_", 7},
    {"IN/IND", "IN/FIND_", 6},    {"UK/UK", "UK/FUK_", 7},
};

// The super special set (palettes SS/FSS_1..4): the seventh stages of these countries.
struct SuperSpecialThumbnail
{
    const char* picture; // under images/THUMBS/super/
    int country;
};
inline constexpr SuperSpecialThumbnail kSuperSpecialThumbnails[] = {
    {"gre007.bmp", 1}, {"aus007.bmp", 3}, {"cor007.bmp", 5}, {"uk007.bmp", 7}};
inline constexpr const char* kSuperSpecialPalettes = "SS/FSS_";

// The secret set (palettes SECRET/FSEC_1..4), under images/THUMBS/secret/.
inline constexpr const char* kSecretThumbnails[] = {"quarry.bmp", "mile.bmp", "space.bmp",
                                                    "trout.bmp"};
inline constexpr const char* kSecretPalettes = "SECRET/FSEC_";

// Every thumbnail and palette above.
std::vector<FrontEndFile> FrontEndThumbnailFiles();

} // namespace datakit
