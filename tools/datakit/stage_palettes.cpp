/*
 * Builds the race palettes by gathering weighted colours from the generated textures and pictures
 * and reducing them by median cut. AddBmpColours and AddImageColours count the pixels of each
 * distinct colour and append it once, weighted by scale times the square root of that count.
 * MedianCut merges duplicates in key order, keeps splitting the box with the most weight times
 * longest side at its weighted median, and returns each box's weighted mean sorted by key. Fill
 * writes a cut into a run of entries and pads any shortfall with a grey ramp. The car palettes
 * fill entries 1 to 63; a country palette holds a grey ramp in 0 to 63, a fixed spread in 64 to 95
 * and its cut in 96 to 255.
 */
#include "tools/datakit/stage_palettes.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/datakit/car_writer.h"
#include "tools/datakit/country_stages.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/stage_writer.h"

namespace datakit
{

namespace
{

// Packs a colour as 0xRRGGBB, so map order sorts by red, then green, then blue; {1, 2, 3} gives
// 0x010203.
uint32_t Key(const Rgb& c)
{
    return static_cast<uint32_t>(c.red) << 16 | static_cast<uint32_t>(c.green) << 8 | c.blue;
}

// Reads from the highest byte down, shifting each in, which yields the little-endian value; bytes
// 0x36, 0x00 read as 2 bytes give 54.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

// Adds each colour of `counts` (pixels showing it) weighted by the square root of its count.
void AddCounts(std::vector<WeightedColour>& colours, const std::map<uint32_t, size_t>& counts,
               double scale)
{
    for (const auto& [key, count] : counts)
        colours.push_back({{static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
                            static_cast<uint8_t>(key)},
                           scale * std::sqrt(static_cast<double>(count))});
}

int Channel(const Rgb& c, int axis)
{
    return axis == 0 ? c.red : axis == 1 ? c.green : c.blue;
}

struct Box
{
    size_t first, last; // colours [first, last) of the sorted list
    double weight;
    int axis;  // the longest side
    int range; // its length
};

// Strict > keeps the lowest axis on a tie, and a box of one colour gets range 0, which MedianCut
// never picks for a cut.
Box MakeBox(const std::vector<WeightedColour>& colours, size_t first, size_t last)
{
    Box box{first, last, 0.0, 0, 0};
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (size_t i = first; i < last; ++i)
    {
        box.weight += colours[i].weight;
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = std::min(lo[a], Channel(colours[i].colour, a));
            hi[a] = std::max(hi[a], Channel(colours[i].colour, a));
        }
    }
    for (int a = 0; a < 3; ++a)
        if (hi[a] - lo[a] > box.range)
        {
            box.range = hi[a] - lo[a];
            box.axis = a;
        }
    return box;
}

// Spreads black to white over `count` entries: 5 gives 0, 63, 127, 191, 255; 1 gives black alone.
// Entries outside the run keep their value-initialised colour.
Palette WithGreyRamp(size_t first, size_t count)
{
    Palette palette{};
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t level = static_cast<uint8_t>(count > 1 ? i * 255 / (count - 1) : 0);
        palette[first + i] = {level, level, level};
    }
    return palette;
}

// Entries [first, first + count) of the palette from the colours; entries the cut leaves over
// (fewer colours than entries) take a grey ramp, of use to any shading.
void Fill(Palette& palette, size_t first, size_t count, const std::vector<WeightedColour>& colours)
{
    const std::vector<Rgb> cut = MedianCut(colours, count);
    for (size_t i = 0; i < cut.size(); ++i)
        palette[first + i] = {cut[i].red, cut[i].green, cut[i].blue};
    // The ramp covers only the entries the cut left over; with 3 left over they read 0, 127, 255.
    const Palette greys = WithGreyRamp(0, count - cut.size());
    for (size_t i = cut.size(); i < count; ++i)
        palette[first + i] = greys[i - cut.size()];
}

void AddCarColours(std::vector<WeightedColour>& colours, int carType)
{
    for (const C3dTexture& texture : RallyCar(carType, C3dCarParts::Full).textures)
        AddBmpColours(colours, texture.image);
    for (const C3dTexture& texture : RallyCarReflection(carType).textures)
        AddBmpColours(colours, texture.image);
}

Palette CarPaletteOf(const std::vector<WeightedColour>& colours)
{
    Palette palette{};
    // Entry 0 is not written here, so it keeps the value Palette{} gives it.
    Fill(palette, 1, kCarPaletteColours - 1, colours);
    return palette;
}

} // namespace

void AddBmpColours(std::vector<WeightedColour>& colours, const std::vector<uint8_t>& bmp,
                   double scale)
{
    // A file too short for the 54-byte headers, not starting with "BM", of another depth, or whose
    // table or pixel rows would run past the offset or the file, adds nothing.
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return;
    const uint32_t offset = Le(bmp, 10, 4);
    const int width = static_cast<int>(Le(bmp, 18, 4)), height = static_cast<int>(Le(bmp, 22, 4));
    const int bits = static_cast<int>(Le(bmp, 28, 2));
    const uint32_t used = Le(bmp, 46, 4);
    if (width <= 0 || height <= 0 || (bits != 4 && bits != 8 && bits != 24))
        return;
    // A colours-used word of 0 means the full table: 16 entries at 4 bits, 256 at 8.
    const size_t tableColours = bits == 24 ? 0 : (used != 0 ? used : (1u << bits));
    // Rows are padded to whole 4-byte words: 13 pixels at 8 bits take 16 bytes.
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    if (54 + tableColours * 4 > offset || offset + stride * height > bmp.size())
        return;
    std::map<uint32_t, size_t> counts;
    for (int y = 0; y < height; ++y)
    {
        const uint8_t* row = bmp.data() + offset + stride * y;
        for (int x = 0; x < width; ++x)
        {
            Rgb c{};
            // Both the pixels and the table store blue first, so the channels are swapped back.
            if (bits == 24)
                c = {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
            else
            {
                // At 4 bits an even x takes the high nibble; an index past the table is skipped
                // instead of read.
                const size_t index = bits == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                if (index >= tableColours)
                    continue;
                const uint8_t* e = bmp.data() + 54 + index * 4;
                c = {e[2], e[1], e[0]};
            }
            ++counts[Key(c)];
        }
    }
    AddCounts(colours, counts, scale);
}

void AddImageColours(std::vector<WeightedColour>& colours, const Image& image, double scale)
{
    std::map<uint32_t, size_t> counts;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < pixels; ++i)
    {
        if (image.bits == 24)
        {
            // Unlike the file, an image's 24-bit pixels are taken red first, in the order Key
            // packs them.
            if (i * 3 + 2 < image.pixels.size())
                ++counts[Key(
                    {image.pixels[i * 3], image.pixels[i * 3 + 1], image.pixels[i * 3 + 2]})];
        }
        else if (i < image.pixels.size() && image.pixels[i] < image.colours.size())
            ++counts[Key(image.colours[image.pixels[i]])];
    }
    AddCounts(colours, counts, scale);
}

std::vector<Rgb> MedianCut(const std::vector<WeightedColour>& input, size_t count)
{
    // One entry a colour, in a fixed order, so that the cut is the same on every machine.
    std::map<uint32_t, double> merged;
    // Colours of weight 0 or less are dropped, so every box that remains has a positive weight and
    // the mean below never divides by zero.
    for (const WeightedColour& c : input)
        if (c.weight > 0.0)
            merged[Key(c.colour)] += c.weight;
    std::vector<WeightedColour> colours;
    for (const auto& [key, weight] : merged)
        colours.push_back({{static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
                            static_cast<uint8_t>(key)},
                           weight});
    std::vector<Box> boxes;
    // Empty input or a count of 0 leaves no boxes, and the result is empty.
    if (!colours.empty() && count > 0)
        boxes.push_back(MakeBox(colours, 0, colours.size()));
    while (boxes.size() < count)
    {
        // The box to cut: the most weight times length among those of two colours or more.
        size_t pick = boxes.size();
        double best = 0.0;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const double score = boxes[i].weight * boxes[i].range;
            if (boxes[i].last - boxes[i].first >= 2 && boxes[i].range > 0 && score > best)
            {
                best = score;
                pick = i;
            }
        }
        if (pick == boxes.size())
            break;
        const Box box = boxes[pick];
        const int axis = box.axis;
        std::sort(colours.begin() + static_cast<ptrdiff_t>(box.first),
                  colours.begin() + static_cast<ptrdiff_t>(box.last),
                  [axis](const WeightedColour& a, const WeightedColour& b)
                  {
                      const int ca = Channel(a.colour, axis), cb = Channel(b.colour, axis);
                      // Ties on the axis fall back to the key, so equal inputs always sort alike.
                      return ca != cb ? ca < cb : Key(a.colour) < Key(b.colour);
                  });
        // The first colour past half the weight starts the second box; both keep one at least.
        double sum = 0.0;
        size_t cut = box.first + 1;
        // Stopping one short of the last colour keeps the second box non-empty. For weights 1, 1,
        // 2 (total 4), the sum reaches 2 and then 4, so cut falls after the second colour, giving
        // boxes {1, 1} and {2}.
        for (size_t i = box.first; i + 1 < box.last; ++i)
        {
            sum += colours[i].weight;
            cut = i + 1;
            if (sum * 2.0 >= box.weight)
                break;
        }
        boxes[pick] = MakeBox(colours, box.first, cut);
        boxes.push_back(MakeBox(colours, cut, box.last));
    }
    std::vector<Rgb> out;
    for (const Box& box : boxes)
    {
        double sum[3] = {0.0, 0.0, 0.0};
        for (size_t i = box.first; i < box.last; ++i)
            for (int a = 0; a < 3; ++a)
                sum[a] += Channel(colours[i].colour, a) * colours[i].weight;
        auto mean = [&](int a) { return static_cast<uint8_t>(std::lround(sum[a] / box.weight)); };
        out.push_back({mean(0), mean(1), mean(2)});
    }
    // Sorting by key keeps the output order independent of the order the boxes were cut in.
    std::sort(out.begin(), out.end(), [](const Rgb& a, const Rgb& b) { return Key(a) < Key(b); });
    return out;
}

Palette CarPalette(int carType)
{
    std::vector<WeightedColour> colours;
    AddCarColours(colours, carType);
    return CarPaletteOf(colours);
}

Palette SharedCarPalette()
{
    std::vector<WeightedColour> colours;
    for (int carType = 0; carType < kRallyCarTypes; ++carType)
        AddCarColours(colours, carType);
    return CarPaletteOf(colours);
}

Palette CountryPalette(int country)
{
    // Entries 0 to 63 get a ramp in steps of about 4, as the car palette replaces them.
    Palette palette = WithGreyRamp(0, kCountryFixedFirst);
    // A coarse spread: the cube of three levels a channel, and five greys between.
    size_t at = kCountryFixedFirst;
    // Levels 0, 128 and 256 clamped to 255 give 27 colours; with the 5 greys below they fill the
    // 32 entries from 64 to 95.
    for (int r = 0; r < 3; ++r)
        for (int g = 0; g < 3; ++g)
            for (int b = 0; b < 3; ++b)
                palette[at++] = {static_cast<uint8_t>(std::min(r * 128, 255)),
                                 static_cast<uint8_t>(std::min(g * 128, 255)),
                                 static_cast<uint8_t>(std::min(b * 128, 255))};
    for (uint8_t level : {32, 64, 96, 160, 224})
        palette[at++] = {level, level, level};

    std::vector<WeightedColour> colours;
    for (int stage = 1; stage <= kCountryStages; ++stage)
    {
        // The first stage of country 0 is the demo road, not that country's own.
        const StageRoad road =
            country == 0 && stage == 1 ? DemoRoad() : CountryRoad(country, stage);
        for (const C3dTexture& texture :
             StageTextures(road, SkyCoverOf(CountryStageConditions(country, stage))))
            AddBmpColours(colours, texture.image, texture.name == "SKY" ? kSkyPaletteWeight : 1.0);
    }
    // The race display's pictures: every colour of its table, and the start lights.
    for (const PaletteColour& c : OsdPalette())
        colours.push_back({{c.red, c.green, c.blue}, 16.0});
    for (const Image& image : {StartLightsImage(), GoLightImage(), ArrowSheetImage()})
        AddImageColours(colours, image, 4.0);
    // Cuts the gathered colours into the 160 entries from 96 to 255.
    Fill(palette, kCountryCutFirst, kPaletteColours - kCountryCutFirst, colours);
    return palette;
}

} // namespace datakit
