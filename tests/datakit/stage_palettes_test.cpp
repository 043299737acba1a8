// The 8-bit display's race palettes: the median cut they are made by, and what they are made to
// show, the colours of each country's stage textures and each car's.
#include "tools/datakit/stage_palettes.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/car_writer.h"
#include "tools/datakit/country_stages.h"
#include "tools/datakit/hud_writer.h"
#include "tools/datakit/stage_writer.h"

namespace
{
using datakit::Rgb;
using datakit::WeightedColour;

int Distance(const Rgb& a, const Rgb& b)
{
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

std::vector<Rgb> Sorted(std::vector<Rgb> colours)
{
    std::sort(colours.begin(), colours.end(),
              [](const Rgb& a, const Rgb& b)
              { return std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue); });
    return colours;
}

TEST(MedianCut, KeepsFewColoursAndCutsClustersToTheirMeans)
{
    struct Case
    {
        const char* what;
        std::vector<WeightedColour> colours;
        size_t count;
        std::vector<Rgb> want;
    };
    const Case cases[] = {
        {"nothing", {}, 4, {}},
        {"fewer colours than entries, each kept (a repeat merged)",
         {{{1, 2, 3}, 1}, {{200, 0, 0}, 5}, {{1, 2, 3}, 2}, {{0, 0, 250}, 1}},
         8,
         {{0, 0, 250}, {1, 2, 3}, {200, 0, 0}}},
        {"two clusters, each its weighted mean",
         {{{10, 100, 10}, 1}, {{14, 100, 10}, 3}, {{200, 40, 40}, 2}, {{210, 40, 40}, 2}},
         2,
         {{13, 100, 10}, {205, 40, 40}}},
        {"a light colour far from a heavy one is not lost in it",
         {{{90, 90, 90}, 1000}, {{92, 90, 90}, 1000}, {{255, 255, 0}, 1}},
         2,
         {{91, 90, 90}, {255, 255, 0}}},
        {"no entries", {{{1, 1, 1}, 1}}, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(datakit::MedianCut(c.colours, c.count)), Sorted(c.want)) << c.what;
}

// The nearest entry of palette[first, last) to each colour the textures show: the largest
// distance, and the mean weighted as the palette was.
struct Fit
{
    int worst = 0;
    double mean = 0.0;
};

Fit FitOf(const datakit::Palette& palette, size_t first, size_t last,
          const std::vector<WeightedColour>& colours)
{
    Fit fit;
    double sum = 0.0, weight = 0.0;
    for (const WeightedColour& c : colours)
    {
        int best = 1 << 30;
        for (size_t i = first; i < last; ++i)
            best = std::min(
                best, Distance(c.colour, {palette[i].red, palette[i].green, palette[i].blue}));
        fit.worst = std::max(fit.worst, best);
        sum += best * c.weight;
        weight += c.weight;
    }
    fit.mean = weight > 0 ? sum / weight : 0.0;
    return fit;
}

// Each country's palette shows the textures of its stages, and the start lights, near their own
// colours: on average within a few steps, and none far off (the sky's long gradient, cut into
// the fewest entries, is the furthest; each stage's sky has its own light and weather, so a
// country's six skies share the entries, and their dithered gradients and soft clouds hold many
// more shades than the scenery's textures).
TEST(StagePalettes, EachCountrysPaletteShowsItsStagesTextures)
{
    for (int country = 0; country < datakit::kCountries; ++country)
    {
        SCOPED_TRACE(datakit::kCountryCodes[country]);
        const datakit::Palette palette = datakit::CountryPalette(country);
        for (int stage : {1, datakit::kCountryStages})
        {
            std::vector<WeightedColour> colours;
            const datakit::StageRoad road = country == 0 && stage == 1
                                                ? datakit::DemoRoad()
                                                : datakit::CountryRoad(country, stage);
            const datakit::SkyCover sky =
                datakit::SkyCoverOf(datakit::CountryStageConditions(country, stage));
            for (const datakit::C3dTexture& texture : datakit::StageTextures(road, sky))
                datakit::AddBmpColours(colours, texture.image,
                                       texture.name == "SKY" ? datakit::kSkyPaletteWeight : 1.0);
            ASSERT_GT(colours.size(), 100u);
            const Fit fit = FitOf(palette, datakit::kCountryFixedFirst, 256, colours);
            EXPECT_LE(fit.mean, 9.0) << "stage " << stage;
            EXPECT_LE(fit.worst, 48) << "stage " << stage;
        }
        std::vector<WeightedColour> lights;
        datakit::AddImageColours(lights, datakit::StartLightsImage());
        datakit::AddImageColours(lights, datakit::GoLightImage());
        EXPECT_LE(FitOf(palette, datakit::kCountryFixedFirst, 256, lights).worst, 56);
    }
}

// A car's palette, entries 1 to 63, shows its textures closely; entry 0, the textures' key, is
// black. The shared palette shows every car's almost as well.
TEST(StagePalettes, EachCarsPaletteShowsItsTextures)
{
    const datakit::Palette shared = datakit::SharedCarPalette();
    for (int carType = 0; carType < datakit::kRallyCarTypes; ++carType)
    {
        SCOPED_TRACE(carType);
        std::vector<WeightedColour> colours;
        for (const datakit::C3dTexture& texture :
             datakit::RallyCar(carType, datakit::C3dCarParts::Full).textures)
            datakit::AddBmpColours(colours, texture.image);
        ASSERT_FALSE(colours.empty());
        const datakit::Palette own = datakit::CarPalette(carType);
        EXPECT_EQ(Distance({own[0].red, own[0].green, own[0].blue}, {0, 0, 0}), 0);
        const Fit fit = FitOf(own, 1, datakit::kCarPaletteColours, colours);
        EXPECT_LE(fit.mean, 3.0);
        EXPECT_LE(fit.worst, 24);
        EXPECT_LE(FitOf(shared, 1, datakit::kCarPaletteColours, colours).mean, 12.0);
    }
}

} // namespace
