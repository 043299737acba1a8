// The rally school's movies: each lesson's film shows its course from above with its lines, its
// cones and (the stopping lesson) its box, the car driving the reference drive's line from the
// start to the end, the lesson's name and its words; the introduction fills the screen. Films and
// words fit the monitor they are shown in.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/datakit/game_texts.h"
#include "tools/datakit/school_front_writer.h"
#include "tools/datakit/school_movie_writer.h"
#include "tools/datakit/school_writer.h"

namespace
{

struct Lesson
{
    int level, task;
};

std::vector<Lesson> AllLessons()
{
    std::vector<Lesson> lessons;
    for (int level = 0; level < 3; ++level)
        for (int task = 0; task < level + 3; ++task)
            lessons.push_back({level, task});
    return lessons;
}

// The palette's entry nearest a colour, as the films draw it.
uint8_t Nearest(datakit::PaletteColour c)
{
    const datakit::Palette palette = datakit::SchoolMenuPalette();
    size_t best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < palette.size(); ++i)
    {
        const int dr = palette[i].red - c.red, dg = palette[i].green - c.green,
                  db = palette[i].blue - c.blue;
        if (dr * dr + dg * dg + db * db < bestDistance)
            best = i, bestDistance = dr * dr + dg * dg + db * db;
    }
    return static_cast<uint8_t>(best);
}

// The middle of the pixels of one colour between rows y0 and y1; x -1 when there are none.
std::pair<double, double> Middle(const std::vector<uint8_t>& frame, uint8_t colour, int y0, int y1)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < datakit::kSchoolLessonMovieWidth; ++x)
            if (frame[static_cast<size_t>(y) * datakit::kSchoolLessonMovieWidth + x] == colour)
                sx += x, sy += y, ++n;
    return n == 0 ? std::pair{-1.0, -1.0} : std::pair{sx / n, sy / n};
}

int Count(const std::vector<uint8_t>& frame, uint8_t colour)
{
    return static_cast<int>(std::count(frame.begin(), frame.end(), colour));
}

TEST(SchoolFilms, EachShowsItsCourseAndTheCarDrivingItsLine)
{
    const uint8_t car = Nearest({204, 0, 0}), mark = Nearest({255, 204, 0}),
                  line = Nearest({255, 255, 255}), driven = Nearest({51, 153, 255});
    for (const Lesson& l : AllLessons())
    {
        SCOPED_TRACE("level " + std::to_string(l.level) + " task " + std::to_string(l.task));
        const datakit::AviMovie film = datakit::SchoolLessonMovie(l.level, l.task);
        const datakit::SchoolCourse course = datakit::MakeSchoolCourse(l.level, l.task);
        ASSERT_EQ(film.width, datakit::kSchoolLessonMovieWidth);
        ASSERT_EQ(film.height, datakit::kSchoolLessonMovieHeight);
        EXPECT_EQ(film.palette.size(), 256u);
        const double seconds =
            static_cast<double>(film.frames.size()) / datakit::kSchoolMovieFramesPerSecond;
        EXPECT_GE(seconds, 10.0);
        EXPECT_LE(seconds, 25.0);

        // The map lies between the title (20 rows) and the captions (from row 166).
        const std::vector<uint8_t>& first = film.frames.front();
        const std::vector<uint8_t>& last = film.frames.back();
        const auto start = Middle(first, car, 20, 166), end = Middle(last, car, 20, 166);
        ASSERT_GE(start.first, 0.0) << "the car at the start";
        ASSERT_GE(end.first, 0.0) << "the car at the end";
        double furthest = start.first;
        for (const std::vector<uint8_t>& frame : film.frames)
            furthest = std::max(furthest, Middle(frame, car, 20, 166).first);
        // Up the course: a loop comes back home near the start, every course reaches its far end.
        EXPECT_GT(furthest, start.first + 150.0);
        if (course.loops)
            EXPECT_LT(end.first, start.first + 80.0) << "home by the start";
        else
            EXPECT_GT(end.first, start.first + 150.0);
        EXPECT_GT(Count(last, driven), Count(first, driven) + 200) << "the line driven drawn";
        // A white line of paint on the map for each school line, and the stop's box in yellow.
        EXPECT_GE(Count(first, line), static_cast<int>(course.lines.size()) * 20);
        EXPECT_EQ(Count(first, mark) > 20, course.stops);
    }
}

// The words: the lesson's name as the school names it, in capitals after its level, and its
// captions, each within the film's width (eight pixels a character, a margin each side).
TEST(SchoolFilms, TheirWordsNameTheLessonAndFitTheFilm)
{
    const auto english = [](int id)
    {
        for (const datakit::GameText& text : datakit::GameTexts())
            if (text.id == id)
                return std::string(text.words[0]);
        return std::string();
    };
    for (const Lesson& l : AllLessons())
    {
        SCOPED_TRACE("level " + std::to_string(l.level) + " task " + std::to_string(l.task));
        const datakit::SchoolLessonWords words = datakit::SchoolLessonMovieWords(l.level, l.task);
        std::string name = english((l.level == 0 ? 51 : 54) + l.task);
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        EXPECT_NE(words.title.find(name), std::string::npos) << words.title;
        EXPECT_EQ(words.title.find("EASY") == 0, l.level == 0);
        EXPECT_GE(words.captions.size(), 4u);
        for (const std::string& caption : words.captions)
            EXPECT_LE(caption.size(), 38u) << caption;
        EXPECT_LE(words.title.size(), 36u);
    }
}

TEST(SchoolFilms, TheIntroductionFillsTheScreenAndTakesItsTime)
{
    const datakit::AviMovie intro = datakit::SchoolIntroMovie();
    EXPECT_EQ(intro.width, 640);
    EXPECT_EQ(intro.height, 480);
    const double seconds =
        static_cast<double>(intro.frames.size()) / datakit::kSchoolMovieFramesPerSecond;
    EXPECT_GE(seconds, 12.0);
    EXPECT_LE(seconds, 30.0);
    // Its pages follow one another: the last frame is not the first.
    EXPECT_NE(intro.frames.front(), intro.frames.back());
}

} // namespace
