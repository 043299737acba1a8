// The flags' designs, one table for every picture that shows a flag: the front end's waving
// flags (frontend_art.h), the welcome screens (welcome_writer.h) and the small flags of the
// end-of-stage logo sheet (logo_writer.h). Each writer paints the same design at its own size and
// in its own shading, so a country shows one flag everywhere.
//
// Designs are numbered as the front end's flags: 0 UK, 1 Corsica, 2 Indonesia, 3 Sweden, 4 New
// Zealand, 5 Greece, 6 Australia, 7 the super special set, 8 the secret stages, 9 the chequered
// flag.
#pragma once

#include <vector>

#include "tools/datakit/palette_writer.h"

namespace datakit
{

inline constexpr int kFlagDesignCount = 10;
// A design has at most this many colours (the welcome screen's palette holds three cloths).
inline constexpr int kFlagDesignColours = 3;

struct FlagDesign
{
    std::vector<PaletteColour> colours; // 2 or 3
    // The colour (an index into `colours`) at a point of the cloth: u across from the pole, v
    // down, both 0..1.
    int (*pattern)(double u, double v);
};

// Design 0 to 9; throws Error for another.
const FlagDesign& FlagDesignOf(int flag);

// The flag of a country as the menus number them (0 to 7 the rallies, 8 the super special set,
// 9 the secret stages; the rallies of Monaco and Indonesia share one); throws Error for another.
int CountryFlag(int country);
inline constexpr int kFlagCountries = 10;

} // namespace datakit
