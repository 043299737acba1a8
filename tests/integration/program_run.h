// What the end-to-end tests of the whole program share: its standard error's assertion reports,
// its captured frames and shots, the script lines that type a name and quit from the main menu,
// and the records' stage table, reached, shot and looked at. The wait for its end is
// spawn_env.h's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/integration/spawn_env.h"
#include "tests/support/png_read.h"
#include "tests/support/test_env.h"

// The assertion reports on a run's standard error: the start-up's own notice is always one.
inline int CountReports(const std::string& text)
{
    int n = 0;
    for (size_t at = text.find("ASSERT() failed!"); at != std::string::npos;
         at = text.find("ASSERT() failed!", at + 1))
        ++n;
    return n;
}

struct Frame
{
    std::vector<BYTE> rgb;
    DWORD width = 0, height = 0;
};

// The captured frames' numbered files of a directory (not the script's shots), in order.
inline std::vector<std::string> FrameFiles(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("frame-"))
            names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A captured frame; empty when the file is no image.
inline Frame ReadFrameFile(const std::string& path)
{
    Frame f;
    if (!DecodePng(ReadWholeFile(path), f.rgb, f.width, f.height))
        f = Frame{};
    return f;
}

// The frame the input script's `shot NAME` saved in a directory; empty when there is none.
inline Frame ShotFrame(const std::string& dir, const std::string& name)
{
    return ReadFrameFile(dir + "/" + name + ".png");
}

// The captured frames of a directory, in the order of their names.
inline std::vector<Frame> ReadFrames(const std::string& dir)
{
    std::vector<Frame> frames;
    for (const std::string& name : FrameFiles(dir))
    {
        Frame f = ReadFrameFile(name);
        if (!f.rgb.empty())
            frames.push_back(std::move(f));
    }
    return frames;
}

// The mean brightness of a frame, 0 to 255.
inline int Brightness(const Frame& f)
{
    uint64_t sum = 0;
    for (BYTE b : f.rgb)
        sum += b;
    return f.rgb.empty() ? 0 : static_cast<int>(sum / f.rgb.size());
}

// Whether two frames show the same place of the menus' backdrop: their top twelfth, above every
// menu's text and the main menu's pictures, alike.
inline bool SameBackdrop(const Frame& a, const Frame& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size())
        return false;
    const size_t bytes = static_cast<size_t>(a.width) * 3 * (a.height / 12);
    return std::equal(a.rgb.begin(), a.rgb.begin() + bytes, b.rgb.begin());
}

// The script's keys that type a name at a name entry from its first input tick on, five ticks
// apart, then Return.
inline std::string TypeName(const std::string& name, int nFirstTick)
{
    std::string script;
    int nTick = nFirstTick;
    for (char c : name)
    {
        const std::string key = c == ' ' ? "SPACE" : c == '.' ? "OEM_PERIOD" : std::string(1, c);
        script += "tick " + std::to_string(nTick) + " tap " + key + "\n";
        nTick += 5;
    }
    return script + "tick " + std::to_string(nTick) + " tap RETURN\n";
}

// The quit from the main menu when its item is the one given, its first move on the tick given:
// right to the seventh, three ticks apart, then Return once the carousel has turned (it takes
// eight ticks to turn, and no Return while it turns).
inline std::string QuitFrom(int nItem, int nFirstTick)
{
    std::string script;
    int nTick = nFirstTick;
    for (int n = nItem; n < 6; ++n, nTick += 3)
        script += "tick " + std::to_string(nTick) + " tap RIGHT\n";
    return script + "tick " + std::to_string(nTick + 7) + " tap RETURN\n";
}

// From the options to the records' stage table (the third of the records menu's items), and out
// of it, the records and the options to the main menu, at the options' item. The options' menus
// take keys once their items have swung in.
inline const char* const kToTheStageTable = "tick 0 from OptionsMenu\ntick 30 tap DOWN\n"
                                            "tick 35 tap RETURN\n"
                                            "tick 0 from RecordsMenu\ntick 30 tap DOWN\n"
                                            "tick 35 tap DOWN\ntick 40 tap RETURN\n"
                                            "tick 0 from RecordsTableMenuA\n";
inline const char* const kOutOfTheStageTable = "tick 0 from RecordsMenu\ntick 30 tap ESCAPE\n"
                                               "tick 0 from OptionsMenu\ntick 30 tap ESCAPE\n"
                                               "tick 0 from MainMenu\n";
// The ticks the stage table is shown, settled, before it is left, and the tick of its shot. The
// ESCAPE waits for the shot's frame, however far the frames lag behind the ticks.
constexpr int kTableTicks = 60;
constexpr int kTableShotTick = kTableTicks - 5;

// From the options to the stage table, its frame saved as the shot NAME (ShotFrame), and out to
// the main menu.
inline std::string ThroughTheStageTable(const std::string& shot)
{
    return std::string(kToTheStageTable) + "tick " + std::to_string(kTableShotTick) + " shot " +
           shot + "\ntick " + std::to_string(kTableTicks) + " tap ESCAPE\n" + kOutOfTheStageTable;
}

// The rectangle of the pixels that differ between two frames of one size, bounds included.
struct Changed
{
    bool any = false;
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
};

inline Changed Compare(const Frame& a, const Frame& b)
{
    Changed c;
    if (a.rgb.size() != b.rgb.size())
        return c;
    for (size_t at = 0; at < a.rgb.size(); at += 3)
    {
        if (std::equal(a.rgb.begin() + static_cast<std::ptrdiff_t>(at),
                       a.rgb.begin() + static_cast<std::ptrdiff_t>(at + 3),
                       b.rgb.begin() + static_cast<std::ptrdiff_t>(at)))
            continue;
        const int x = static_cast<int>(at / 3 % a.width), y = static_cast<int>(at / 3 / a.width);
        if (!c.any)
            c = Changed{true, x, y, x, y};
        c.nLeft = std::min(c.nLeft, x);
        c.nRight = std::max(c.nRight, x);
        c.nTop = std::min(c.nTop, y);
        c.nBottom = std::max(c.nBottom, y);
    }
    return c;
}

// The stage table before the records of a country's first nRows stages were set and after it:
// alike but for those rows, whose holders and times are the new records'.
inline void ExpectTheFirstRowsChanged(const Frame& before, const Frame& after, int nRows)
{
    ASSERT_TRUE(SameBackdrop(before, after)) << "both at the options' place";
    const Changed changed = Compare(before, after);
    ASSERT_TRUE(changed.any) << "the first rows show the new records";
    const int nHeight = static_cast<int>(after.height);
    // The first row 0.19 below the panel's top at 0.15, each next one 0.073 lower.
    EXPECT_GE(changed.nTop, nHeight * 33 / 100);
    EXPECT_LT(changed.nBottom, nHeight * (420 + 73 * (nRows - 1)) / 1000);
    const int nWidth = static_cast<int>(after.width);
    EXPECT_LT(changed.nLeft, nWidth / 2) << "the holder";
    EXPECT_GE(changed.nRight, nWidth / 2) << "the time";
}
