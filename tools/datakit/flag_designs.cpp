/*
 * Holds the ten flag designs as a table of colour lists, each paired with a pattern function, and
 * maps the menus' country numbers to design numbers. A pattern takes a point of the cloth and
 * returns an index into its design's colours. Because of this, each caller can paint a design at
 * any size by sampling it once per pixel. FlagDesignOf and CountryFlag check the number they are
 * given and throw Error when it is out of range.
 */
#include "tools/datakit/flag_designs.h"

#include <cmath>
#include <iterator>
#include <string>

#include "tools/datakit/file_io.h"
#include "tools/datakit/frontend_paint.h"

namespace datakit
{

namespace
{

// The bands are symmetric about the middle. Within 0.12 of v = 0.5 a point takes colour 2, from
// 0.12 to 0.2 it takes colour 1, and beyond that colour 0. For example, v = 0.35 is 0.15 off and
// so takes colour 1.
int TricolourBand(double, double v)
{
    const double off = std::abs(v - 0.5);
    return off < 0.12 ? 2 : off < 0.2 ? 1 : 0;
}

int BandAndDisc(double u, double v)
{
    if (u > 0.2 && u < 0.3)
        return 1;
    // The band is tested first, then the disc. Scaling the distance across by 1.8 roughly matches
    // the cloth's width to its height, so the disc stays near round on a wide cloth.
    return std::hypot((u - 0.65) * 1.8, v - 0.5) < 0.24 ? 2 : 0;
}

int HalvesAndLine(double, double v)
{
    return std::abs(v - 0.5) < 0.04 ? 2 : v < 0.5 ? 0 : 1;
}

int OffsetCross(double u, double v)
{
    return std::abs(v - 0.5) < 0.1 || std::abs(u - 0.33) < 0.07 ? 1 : 0;
}

int FourDiscs(double u, double v)
{
    const Point discs[] = {{0.72, 0.22}, {0.84, 0.5}, {0.6, 0.56}, {0.74, 0.8}};
    // Discs are tried in order and the first one near enough decides. Within 0.07 a point takes
    // colour 2, and from 0.07 to 0.1 it takes colour 1, which gives each disc a ring.
    for (const Point& d : discs)
    {
        const double r = std::hypot((u - d.x) * 1.8, v - d.y);
        if (r < 0.07)
            return 2;
        if (r < 0.1)
            return 1;
    }
    return 0;
}

int StripesAndCanton(double u, double v)
{
    // The canton covers the top left, u < 0.4 and v < 0.45, and holds a cross of colour 1 centred
    // at u = 0.2 and v = 0.22.
    if (u < 0.4 && v < 0.45)
        return std::abs(u - 0.2) < 0.04 || std::abs(v - 0.22) < 0.06 ? 1 : 0;
    // Nine stripes alternate down the cloth: v = 0.05 gives stripe 0, colour 0, and v = 0.15 gives
    // stripe 1, colour 1.
    return static_cast<int>(v * 9) % 2;
}

int DiagonalAndTriangle(double u, double v)
{
    // The triangle at the hoist is 0.35 wide at v = 0.5 and narrows to nothing at the top and
    // bottom edges. At v = 0.25 it reaches u = 0.175.
    if (u < 0.35 * (1 - std::abs(v - 0.5) * 2))
        return 2;
    return u + 0.6 * v < 0.8 ? 0 : 1;
}

int Chevron(double u, double v)
{
    // The band's centre lies at u = 0.45 in the middle of the cloth and at 0.7 at the top and
    // bottom, so the chevron points towards the pole.
    const double edge = 0.45 + 0.5 * std::abs(v - 0.5);
    return std::abs(u - edge) < 0.1 ? 1 : 0;
}

int QuestionMark(double u, double v)
{
    // The glyph's 8 columns span u from 0.3 to 0.7, and its 8 rows span the full height. For
    // example, u = 0.5 and v = 0.3 read column 4, row 2.
    const int column = static_cast<int>((u - 0.3) / 0.4 * 8), row = static_cast<int>(v * 8);
    return GlyphPixel('?', column, row) ? 1 : 0;
}

int Chequers(double u, double v)
{
    // The chequers are 8 columns by 6 rows, and the colour alternates whenever the column or the
    // row changes.
    return (static_cast<int>(u * 8) + static_cast<int>(v * 6)) % 2;
}

// Indexed by design number in the header's order. Two-colour designs only ever return 0 or 1 from
// their pattern.
const FlagDesign kDesigns[kFlagDesignCount] = {
    {{{30, 50, 150}, {245, 245, 250}, {200, 30, 40}}, TricolourBand},
    {{{240, 240, 235}, {25, 25, 30}, {30, 140, 60}}, BandAndDisc},
    {{{210, 30, 40}, {245, 245, 245}, {240, 190, 40}}, HalvesAndLine},
    {{{250, 205, 30}, {20, 80, 170}}, OffsetCross},
    {{{15, 30, 100}, {245, 245, 250}, {210, 40, 40}}, FourDiscs},
    {{{40, 100, 200}, {245, 245, 250}}, StripesAndCanton},
    {{{20, 130, 60}, {245, 195, 30}, {30, 60, 160}}, DiagonalAndTriangle},
    {{{110, 40, 150}, {250, 140, 20}}, Chevron},
    {{{40, 40, 48}, {240, 240, 240}}, QuestionMark},
    {{{20, 20, 22}, {245, 245, 245}}, Chequers},
};

// By country: New Zealand, Greece, Monaco, Australia, Sweden, Corsica, Indonesia, the UK, the
// super special set, the secret stages.
constexpr int kCountryFlags[kFlagCountries] = {4, 5, 2, 6, 3, 1, 2, 0, 7, 8};

} // namespace

const FlagDesign& FlagDesignOf(int flag)
{
    // Each check runs before the table is indexed, so a bad number throws rather than reading past
    // the table.
    if (flag < 0 || flag >= kFlagDesignCount)
        throw Error("no flag design " + std::to_string(flag));
    return kDesigns[flag];
}

int CountryFlag(int country)
{
    if (country < 0 || country >= kFlagCountries)
        throw Error("no flag for country " + std::to_string(country));
    return kCountryFlags[country];
}

} // namespace datakit
