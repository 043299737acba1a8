// The cars' engine sounds as the data kit writes them: every set's loops and the shared files
// under the names the game asks for, each at its listed pitch, loops that join without a click,
// and pitches that tell the files apart.

#include "tools/datakit/engine_sound_writer.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sound_measure.h"
#include "tests/support/test_env.h"

namespace
{

struct Heard
{
    bool ok = false; // 11,025 Hz, 16-bit mono, with the silent tail
    std::vector<double> samples;
};

// The file's samples as the game plays them: after the header, before the 100-byte tail.
Heard Read(const std::string& path)
{
    Heard h;
    const std::string b = ReadWholeFile(path);
    if (b.size() < 44 + 100 || b.compare(0, 4, "RIFF") != 0 || sound::Little(b, 22, 2) != 1 ||
        sound::Little(b, 24, 4) != 11025 || sound::Little(b, 34, 2) != 16 ||
        sound::Little(b, 40, 4) != b.size() - 44)
        return h;
    for (size_t at = 44; at + 2 <= b.size() - 100; at += 2)
        h.samples.push_back(static_cast<int16_t>(sound::Little(b, at, 2)));
    h.ok = std::all_of(b.end() - 100, b.end(), [](char c) { return c == 0; });
    return h;
}

// The largest step between two neighbouring samples of [from, to).
double LargestStep(const std::vector<double>& s, size_t from, size_t to)
{
    double step = 0;
    for (size_t i = from + 1; i < to; ++i)
        step = std::max(step, std::abs(s[i] - s[i - 1]));
    return step;
}

// Every file is where the game looks for it, a tone at its listed pitch; a loop's last sample
// runs into the first of its repeat (the ignition's into frame 1,600) no harder than any two
// neighbours within it; no two files share a pitch within a set, and no two sets share one.
TEST(EngineSoundWriter, EachFileIsAToneOfItsOwnPitchAndTheLoopsJoinWithoutAClick)
{
    TestEnv env;
    datakit::InstallSummary summary;
    datakit::WriteEngineSounds(summary, env.Path("game"));

    struct File
    {
        std::string name;
        double hertz;
        bool loop;
        size_t loopStart;
    };
    std::vector<File> files;
    for (int set = 0; set < datakit::kEngineSets; ++set)
        for (int loop = 0; loop < datakit::kEngineLoops; ++loop)
            files.push_back(
                {datakit::EngineLoopName(set, loop), datakit::EngineLoopHertz(set, loop), true, 0});
    for (const datakit::SharedEngineSound& s : datakit::kSharedEngineSounds)
        files.push_back({s.name, s.hertz, s.loop,
                         std::string(s.name) == "IGNITION.WAV" ? datakit::kIgnitionLoopStart : 0});
    ASSERT_EQ(summary.files.size(), files.size());

    std::set<double> pitches;
    for (const File& f : files)
    {
        SCOPED_TRACE(f.name);
        pitches.insert(f.hertz);
        const Heard h = Read(env.Path("game/sounds/car/" + f.name));
        ASSERT_TRUE(h.ok);
        const double pitch = sound::PitchBetween(h.samples, 20, 5000, 11025);
        EXPECT_NEAR(pitch, f.hertz, 1.0);
        if (!f.loop)
        {
            // Faded in and out.
            EXPECT_LT(std::abs(h.samples.front()), 100);
            EXPECT_LT(std::abs(h.samples.back()), 100);
            continue;
        }
        const double join = std::abs(h.samples[f.loopStart] - h.samples.back());
        EXPECT_LE(join, LargestStep(h.samples, f.loopStart, h.samples.size()) + 1);
    }
    // A set's six differ from each other and from every other set's, and from the shared ones.
    EXPECT_EQ(pitches.size(), files.size());
}

} // namespace
