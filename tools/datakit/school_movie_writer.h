// The rally school's movies, drawn over the school menus' palette (SchoolMenuPalette, whose
// colour cube holds every colour they use) as 8-bit run-length coded AVI files (avi_writer.h),
// ten frames a second:
//
//   game\rallschl\avi\zoom.avi       the introduction, 640 x 480 (the whole screen): the school's
//                                    name zooming in, then pages on how the school works, the
//                                    keys, and what the courses hold
//   game\rallschl\avi\<EASY|MEDIUM|HARD>\<n>.avi
//                                    lesson n's film, 320 x 208 (the monitor's screen): the
//                                    lesson's name over the course seen from above in its own
//                                    straight frame (the road, its cones, its school lines, the
//                                    stopping lesson's box, the start), the line to drive drawn
//                                    as the car follows the reference drive on it faster than
//                                    life, and below them the lesson's words, changing as the
//                                    drive goes on (the laps counted on a loop)
#pragma once

#include "tools/datakit/avi_writer.h"

namespace datakit
{

inline constexpr int kSchoolLessonMovieWidth = 320;
inline constexpr int kSchoolLessonMovieHeight = 208;
inline constexpr int kSchoolMovieFramesPerSecond = 10;

// The introduction movie.
AviMovie SchoolIntroMovie();
// Lesson `task` (0-based) of level `level`'s film; throws Error for a lesson that does not exist.
AviMovie SchoolLessonMovie(int level, int task);
// The lesson's words as its film shows them at its end: its name, and its caption lines in the
// order they come.
struct SchoolLessonWords
{
    std::string title;
    std::vector<std::string> captions;
};
SchoolLessonWords SchoolLessonMovieWords(int level, int task);

} // namespace datakit
