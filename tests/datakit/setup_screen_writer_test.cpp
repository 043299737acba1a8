// The set-up screen's pictures as the stage viewer places them.
#include <algorithm>
#include <array>
#include <map>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tools/datakit/setup_screen_writer.h"

namespace
{

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// An uncompressed 8-bit BMP's palette indices, top row first.
struct Indices
{
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::array<int, 3>> colours; // red, green, blue by index
    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Indices Read(const std::vector<uint8_t>& f)
{
    Indices out;
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M' || f[28] != 8 || U32(f, 30) != 0)
        return out;
    const int width = static_cast<int>(U32(f, 18)), height = static_cast<int>(U32(f, 22));
    const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
    const size_t offset = U32(f, 10);
    if (width <= 0 || height <= 0 || offset + stride * static_cast<size_t>(height) > f.size())
        return out;
    const size_t colours = U32(f, 46) == 0 ? 256 : U32(f, 46);
    if (54 + 4 * colours > offset)
        return out;
    for (size_t i = 0; i < colours; ++i)
        out.colours.push_back({f[54 + 4 * i + 2], f[54 + 4 * i + 1], f[54 + 4 * i]});
    out.width = width;
    out.height = height;
    for (int y = height - 1; y >= 0; --y)
    {
        const auto row = f.begin() + static_cast<ptrdiff_t>(offset + stride * y);
        out.pixels.insert(out.pixels.end(), row, row + width);
    }
    return out;
}

// The viewer hangs a plaque at 0.16 of the screen's height and 0.03 of its width right of the
// stage picture (at 0.6 against the picture's 0.57; further right for some stages), and the
// picture at 0.233, under the heading "Stage preview" and its rule. At rest (the last frame) the
// board must lie on the picture, clear of the heading, and right of the picture's number box
// (its top-left 28 pixels), at 640x480 and at 800x600.
TEST(SetupScreenFiles, APlaqueAtRestHangsOnThePictureClearOfTheHeadingAndTheNumber)
{
    int plaques = 0;
    for (const datakit::SetupScreenFile& file : datakit::SetupScreenGameFiles())
    {
        if (file.path.find("plaque/") == std::string::npos ||
            file.path.find("15.bmp") == std::string::npos)
            continue;
        SCOPED_TRACE(file.path);
        ++plaques;
        const Indices frame = Read(file.bytes);
        ASSERT_GT(frame.width, 0) << "not an 8-bit BMP";
        // The board's rows are those covered across more than half the frame.
        int boardTop = -1, boardLeft = frame.width;
        for (int y = 0; y < frame.height; ++y)
        {
            int covered = 0;
            for (int x = 0; x < frame.width; ++x)
                if (frame.At(x, y) != 0)
                {
                    ++covered;
                    boardLeft = std::min(boardLeft, x);
                }
            if (boardTop < 0 && 2 * covered > frame.width)
                boardTop = y;
        }
        ASSERT_GE(boardTop, 0) << "no board";
        for (const auto& [width, height] : {std::pair{640, 480}, std::pair{800, 600}})
        {
            EXPECT_GE(0.16 * height + boardTop, 0.233 * height) << width << "x" << height;
            EXPECT_GE(0.03 * width + boardLeft, 28.0) << width << "x" << height;
        }
    }
    EXPECT_GT(plaques, 8);
}

// Above the picture lie the heading and its rule: no frame of the drop, its chains included,
// draws a pixel there, at 640x480 or at 800x600 (0.16 of the height against the picture's 0.233).
TEST(SetupScreenFiles, APlaqueDrawsNothingOverTheHeadingAboveThePicture)
{
    int frames = 0;
    for (const datakit::SetupScreenFile& file : datakit::SetupScreenGameFiles())
    {
        if (file.path.find("plaque/") == std::string::npos)
            continue;
        SCOPED_TRACE(file.path);
        ++frames;
        const Indices frame = Read(file.bytes);
        ASSERT_GT(frame.width, 0) << "not an 8-bit BMP";
        for (const int height : {480, 600})
            for (int y = 0; y < frame.height && 0.16 * height + y < 0.233 * height; ++y)
                for (int x = 0; x < frame.width; ++x)
                    ASSERT_EQ(frame.At(x, y), 0)
                        << "drawn at " << x << ", " << y << " of a " << height << "-row screen";
    }
    EXPECT_GT(frames, 8 * 15);
}

// The stage viewer names the stage's time of day and weather under its picture: the picture shows
// that light. The Greek stages are all clear: the first at dawn, the sixth at dusk, the seventh
// at midday; Australia's fourth runs at night.
TEST(SetupScreenFiles, AStagePictureShowsTheStagesOwnLight)
{
    std::map<std::string, Indices> pictures;
    for (const datakit::SetupScreenFile& file : datakit::SetupScreenGameFiles())
        pictures[file.path] = Read(file.bytes);
    struct Sky
    {
        double brightness = 0; // mean of the channels over the top rows
        double warmth = 0;     // red less blue over the rows just above the hills
    };
    const auto skyOf = [&](const std::string& path)
    {
        const Indices& p = pictures[path];
        Sky sky;
        EXPECT_GT(p.width, 200) << path;
        if (p.width <= 200)
            return sky;
        // Right of the stage's number box; the hills rise no higher than row 25.
        int top = 0, low = 0;
        for (int x = 40; x < p.width; ++x)
        {
            for (int y = 0; y < 8; ++y, ++top)
            {
                const auto& c = p.colours[p.At(x, y)];
                sky.brightness += (c[0] + c[1] + c[2]) / 3.0;
            }
            for (int y = 18; y < 24; ++y, ++low)
            {
                const auto& c = p.colours[p.At(x, y)];
                sky.warmth += c[0] - c[2];
            }
        }
        sky.brightness /= top;
        sky.warmth /= low;
        return sky;
    };
    const Sky dawn = skyOf("setrep/gr/gr1.bmp"), dusk = skyOf("setrep/gr/gr6.bmp"),
              midday = skyOf("setrep/gr/gr7.bmp"), night = skyOf("setrep/aus/aus4.bmp");
    EXPECT_LT(night.brightness, dawn.brightness);
    EXPECT_LT(dawn.brightness + 20, midday.brightness);
    EXPECT_GT(dawn.warmth, 0);
    EXPECT_GT(dusk.warmth, 0);
    EXPECT_LT(midday.warmth, 0);
}

} // namespace
