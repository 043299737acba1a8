// The co-driver's words, the countdowns and the crash sounds as the data kit pitches them: the
// cues that one game can sound together lie far enough apart for a rendered mix to tell which
// file plays.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/datakit/codriver_writer.h"
#include "tools/datakit/crash_sound_writer.h"

namespace
{

// Closer than this, two cues a tenth of a second long blur into one.
constexpr double kApart = 10.0;
// The files are 11,025 Hz: nothing above half of that is heard as itself.
constexpr double kHighest = 11025.0 / 2;

// The crash sounds, each file once (the twice-listed one is the same file).
std::vector<double> CrashHertz()
{
    std::vector<double> hertz;
    for (int n = 0; n < datakit::kCrashSounds; ++n)
    {
        const datakit::CrashSoundFile& f = datakit::kCrashSoundFiles[n];
        if (n > 0 && std::strcmp(f.name, datakit::kCrashSoundFiles[n - 1].name) == 0 &&
            std::strcmp(f.folder, datakit::kCrashSoundFiles[n - 1].folder) == 0)
            continue;
        hertz.push_back(datakit::CrashSoundHertz(n));
    }
    return hertz;
}

// What one game can sound: a race in each voice folder its words, its countdown and the crash
// sounds; the school in each language its own countdown, the crash sounds and the co-driver's
// words of that language or of the helium voice (the cheat's bits reach the school too). Every
// two cues of a game lie kApart or more apart, each below kHighest.
TEST(CueToneTest, TheCuesOneGameSoundsArePitchesApart)
{
    struct Game
    {
        std::string what;
        std::vector<double> hertz;
    };
    std::vector<Game> games;
    const std::vector<double> crash = CrashHertz();
    const auto words = [](std::vector<double>& out, int folder)
    {
        for (int w = 0; w < datakit::kCoDriverWords; ++w)
            out.push_back(datakit::CoDriverWordHertz(folder, w));
    };
    for (int folder = 0; folder <= datakit::kHeliumFolder; ++folder)
    {
        Game g{std::string("a race, voice ") + datakit::kSpeechFolders[folder], crash};
        words(g.hertz, folder);
        for (int n = 0; n < datakit::kCountdownSamples; ++n)
            g.hertz.push_back(datakit::CountdownHertz(folder, n));
        games.push_back(g);
    }
    for (int language = 0; language < datakit::kLanguageCount; ++language)
        for (int folder : {language, datakit::kHeliumFolder})
        {
            Game g{std::string("the school in ") + datakit::kLanguageFiles[language] + ", voice " +
                       datakit::kSpeechFolders[folder],
                   crash};
            words(g.hertz, folder);
            for (int n = 0; n < datakit::kSchoolCountdownSamples; ++n)
                g.hertz.push_back(datakit::SchoolCountdownHertz(language, n));
            games.push_back(g);
        }
    for (Game& g : games)
    {
        SCOPED_TRACE(g.what);
        std::sort(g.hertz.begin(), g.hertz.end());
        EXPECT_LT(g.hertz.back(), kHighest);
        for (size_t i = 1; i < g.hertz.size(); ++i)
            EXPECT_GE(g.hertz[i] - g.hertz[i - 1], kApart)
                << g.hertz[i - 1] << " Hz and " << g.hertz[i] << " Hz";
    }
}

} // namespace
