// The sky ring's picture: a gradient from the zenith to the horizon without bands, and clouds
// that fade into it instead of standing out as hard-edged blocks.
#include "tools/datakit/stage_skies.h"
#include "tools/datakit/stage_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace
{

using datakit::Rgb;

struct Case
{
    const char* name;
    datakit::StageConditions conditions; // weather, time, light
};
// Dawn, midday, dusk, night, a storm, rain and snow.
const Case kCases[] = {
    {"dawn", {2, 1, 1}},  {"midday", {1, 1, 4}}, {"dusk", {2, 1, 7}}, {"night", {2, 2, 8}},
    {"storm", {2, 3, 4}}, {"rain", {3, 1, 5}},   {"snow", {4, 1, 2}},
};

const Rgb& TexelAt(const datakit::Image& image, int x, int y)
{
    return image.colours[image.pixels[static_cast<size_t>(y) * image.width + x]];
}

int Step(const Rgb& a, const Rgb& b)
{
    return std::max(
        {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// The sky's rows: above the fading clouds' last and the hills' first, 56 of every 128.
int SkyRows(const datakit::Image& image)
{
    return image.height * 56 / 128;
}

// Without clouds, the sky runs from the zenith's colour to the horizon's in steps too small to
// see: no texel differs from its neighbours below and beside it by more than a few levels, and
// no row's mean colour from the next row's by more than the gradient's own slope (a band's edge
// is a step of many levels at once, the same all across).
TEST(StageSkyTest, TheClearSkyFadesWithoutBands)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        datakit::SkyCover cover = datakit::SkyCoverOf(c.conditions);
        cover.cloudThreshold = 10.0;
        const datakit::Image image = datakit::SkyImage(cover);
        ASSERT_EQ(image.width, image.height);
        const int rows = SkyRows(image);
        int worst = 0;
        double worstMean = 0.0;
        double previous[3] = {};
        for (int y = 0; y < rows; ++y)
        {
            double mean[3] = {};
            for (int x = 0; x < image.width; ++x)
            {
                const Rgb& t = TexelAt(image, x, y);
                worst = std::max(worst, Step(t, TexelAt(image, (x + 1) % image.width, y)));
                worst = std::max(worst, Step(t, TexelAt(image, x, y + 1)));
                mean[0] += t.red;
                mean[1] += t.green;
                mean[2] += t.blue;
            }
            for (int k = 0; k < 3; ++k)
            {
                mean[k] /= image.width;
                if (y > 0)
                    worstMean = std::max(worstMean, std::abs(mean[k] - previous[k]));
                previous[k] = mean[k];
            }
        }
        EXPECT_LE(worst, 6) << "neighbouring texels a band apart";
        EXPECT_LE(worstMean, 3.0) << "rows a band apart";
        // The colours are the stage's: the zenith's at the top.
        const Rgb& top = TexelAt(image, 0, 0);
        EXPECT_LE(Step(top, cover.zenith), 6);
    }
}

// The stages' own clouds come and go softly: inside the sky, a texel steps from its neighbours
// below and beside it by a fraction of the contrast between cloud and sky (a hard edge steps by
// all of it at once), and there are clouds to be seen.
TEST(StageSkyTest, TheCloudsHaveSoftEdges)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const datakit::SkyCover cover = datakit::SkyCoverOf(c.conditions);
        const datakit::Image image = datakit::SkyImage(cover);
        datakit::SkyCover clear = cover;
        clear.cloudThreshold = 10.0;
        const datakit::Image sky = datakit::SkyImage(clear);
        const int rows = SkyRows(image);
        int worst = 0, clouded = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < image.width; ++x)
            {
                const Rgb& t = TexelAt(image, x, y);
                worst = std::max(worst, Step(t, TexelAt(image, (x + 1) % image.width, y)));
                worst = std::max(worst, Step(t, TexelAt(image, x, y + 1)));
                clouded += Step(t, TexelAt(sky, x, y)) > 8;
            }
        EXPECT_GT(clouded, image.width) << "no clouds";
        const int contrast =
            std::max(Step(cover.cloudLit, cover.zenith), Step(cover.cloudShadow, cover.horizon));
        EXPECT_LE(worst, std::max(8, contrast / 4))
            << "a hard edge; cloud against sky " << contrast;
    }
}

} // namespace
