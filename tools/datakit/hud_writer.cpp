#include "tools/datakit/hud_writer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/win/font8x8.h"
#include "tools/datakit/file_io.h"

namespace datakit
{

namespace
{

constexpr int kLampSize = 32;
constexpr Rgb kPanel{24, 24, 28};

// A row of `lamps` lamps of the colour on the dark panel, 8 bits over a two-colour table.
Image LampRow(int lamps, Rgb lamp)
{
    Image image;
    image.width = kLampSize * lamps;
    image.height = kLampSize;
    image.bits = 8;
    image.colours = {kPanel, lamp};
    const double r = kLampSize * 0.4, c = (kLampSize - 1) / 2.0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const double dx = x % kLampSize - c, dy = y - c;
            image.pixels.push_back(dx * dx + dy * dy <= r * r ? 1 : 0);
        }
    return image;
}

int32_t Fixed(double v, const char* what)
{
    const double scaled = std::round(v * 65536.0);
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0))
        throw Error(std::string("cat's eye: the ") + what + " does not fit 16.16");
    return static_cast<int32_t>(scaled);
}

} // namespace

Image StartLightsImage()
{
    using font8x8::kFirstGlyph;
    using font8x8::kGlyphs;
    using font8x8::kGlyphSize;
    // Each glyph pixel 7 wide and 8 high, so that the widest figure with its rim keeps clear of
    // the edges of the narrowest cell it has (44).
    constexpr int kScaleX = 7;
    constexpr int kScaleY = 8;
    constexpr int kRim = 2;
    Image image;
    image.width = kStartLightsWidth;
    image.height = kStartLightsHeight;
    image.bits = 8;
    image.colours = {kPanel, {230, 30, 24}, {40, 8, 6}};
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    for (int n = 0; n < kStartLights; ++n)
    {
        const StartLightCell& cell = kStartLightCells[n];
        const auto& rows = kGlyphs['1' + n - kFirstGlyph];
        int first = kGlyphSize, last = -1, bottom = -1;
        for (int row = 0; row < kGlyphSize; ++row)
            for (int col = 0; col < kGlyphSize; ++col)
                if (rows[row] & (0x80 >> col))
                    first = std::min(first, col), last = std::max(last, col), bottom = row;
        // The figure centred in its cell, its rim drawn first so that the ink covers it.
        const int left = cell.x + (cell.width - (last - first + 1) * kScaleX) / 2;
        const int top = (image.height - (bottom + 1) * kScaleY) / 2;
        for (const uint8_t value : {uint8_t{2}, uint8_t{1}})
        {
            const int grow = value == 2 ? kRim : 0;
            for (int row = 0; row <= bottom; ++row)
                for (int col = first; col <= last; ++col)
                {
                    if (!(rows[row] & (0x80 >> col)))
                        continue;
                    const int x0 = left + (col - first) * kScaleX, y0 = top + row * kScaleY;
                    for (int y = y0 - grow; y < y0 + kScaleY + grow; ++y)
                        for (int x = x0 - grow; x < x0 + kScaleX + grow; ++x)
                            image.pixels[static_cast<size_t>(y) * image.width + x] = value;
                }
        }
    }
    return image;
}

Image GoLightImage()
{
    return LampRow(1, {40, 220, 60});
}

std::vector<uint8_t> FormatCatsEyes(const std::vector<CatsEye>& eyes)
{
    std::vector<uint8_t> out;
    out.reserve(eyes.size() * kCatsEyeRecordSize);
    for (const CatsEye& e : eyes)
    {
        for (auto [v, what] : {std::pair{e.x, "x"},
                               {e.y, "y"},
                               {e.z, "z"},
                               {e.dirX, "dirX"},
                               {e.dirY, "dirY"},
                               {e.dirZ, "dirZ"}})
            AppendLittleEndian(out, static_cast<uint32_t>(Fixed(v, what)), 4);
        out.push_back(e.split ? 1 : 0);
        out.push_back(e.noPlace ? 1 : 0);
        AppendLittleEndian(out, e.order, 2);
    }
    return out;
}

std::vector<CatsEye> DemoCatsEyes()
{
    return CatsEyesAlong(DemoRoad());
}

std::vector<CatsEye> CatsEyesAlong(const StageRoad& road)
{
    std::vector<CatsEye> eyes;
    for (double z = kDemoCatsEyeFirstZ; z <= road.finish + 1e-9; z += kDemoCatsEyeStep)
    {
        const StagePoint p = road.CentreLine(z);
        CatsEye e;
        e.x = p.x;
        e.y = p.y;
        e.z = p.z;
        e.dirX = p.dx;
        e.dirY = 0.0;
        e.dirZ = p.dz;
        // The start and the finish are split points too: split 0 and split 8.
        e.split = eyes.empty() || std::abs(z - road.finish) < 1e-9;
        for (double split : road.splits)
            e.split = e.split || std::abs(z - split) < 1e-9;
        e.order = static_cast<uint16_t>(eyes.size());
        eyes.push_back(e);
    }
    return eyes;
}

int32_t CatsEyeIndexAt(double z)
{
    return static_cast<int32_t>(std::lround((z - kDemoCatsEyeFirstZ) / kDemoCatsEyeStep));
}

std::vector<uint8_t> FormatCatsEyeTimes(const CatsEyeTimes& times)
{
    std::vector<uint8_t> out;
    out.reserve(kCatsEyeTimesSize);
    AppendLittleEndian(out, times.fast, 4);
    AppendLittleEndian(out, times.slow, 4);
    for (uint32_t split : times.splits)
        AppendLittleEndian(out, split, 4);
    AppendLittleEndian(out, 0, 4);
    AppendLittleEndian(out, times.mid, 4);
    return out;
}

namespace
{

// The length of the road's centre line from the cars' start to z, in steps of 0.5 along z.
double LengthTo(const StageRoad& road, double to)
{
    constexpr double kStep = 0.5;
    double length = 0.0;
    StagePoint a = road.CentreLine(road.StartZ());
    for (double z = road.StartZ(); z < to;)
    {
        z = std::min(z + kStep, to);
        const StagePoint b = road.CentreLine(z);
        length += std::hypot(b.x - a.x, b.z - a.z);
        a = b;
    }
    return length;
}

} // namespace

CatsEyeTimes CatsEyeTimesAlong(const StageRoad& road, uint32_t fast)
{
    static_assert(kStageSplits + 2 == kCatsEyeSplitTimes, "the start, the splits, the finish");
    const auto along = [&road](double to) { return LengthTo(road, to); };
    const auto hundredths = [](double t) { return static_cast<uint32_t>(std::lround(t)); };
    CatsEyeTimes times;
    times.fast = fast;
    times.mid = hundredths(1.35 * fast);
    times.slow = hundredths(1.8 * fast);
    const double start = std::min<double>(kStandingStartTime, fast);
    const double whole = along(road.finish);
    for (size_t k = 0; k < road.splits.size(); ++k)
        times.splits[k + 1] = hundredths(start + (fast - start) * along(road.splits[k]) / whole);
    times.splits[kCatsEyeSplitTimes - 1] = fast;
    return times;
}

CatsEyeTimes CatsEyeTimesFor(const StageRoad& road, int difficulty)
{
    if (difficulty < 0 || difficulty >= kCatsEyeDifficulties)
        throw Error("no difficulty " + std::to_string(difficulty));
    const StageRoad& demo = DemoRoad();
    const double scale = LengthTo(road, road.finish) / LengthTo(demo, demo.finish);
    return CatsEyeTimesAlong(
        road, static_cast<uint32_t>(std::lround(kDemoFastTimes[difficulty] * scale)));
}

CatsEyeTimes DemoCatsEyeTimes(int difficulty)
{
    return CatsEyeTimesFor(DemoRoad(), difficulty);
}

} // namespace datakit
