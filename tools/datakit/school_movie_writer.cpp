/*
 * Builds the rally school's films as paletted AVI movies: for each lesson, a top-down film of its
 * course with the car following the course's drive, and a single introduction. A lesson's course
 * comes from MakeSchoolCourse and is fitted into a CourseMap, which turns road coordinates into
 * pixels. CourseBackground paints the static course once; each frame then adds the trail to that
 * base, copies it, and draws the car and captions on the copy. Every colour is an index into the
 * menus' palette, found once by Colours() and shared by every frame of every movie. MoviePalette
 * hands that same palette to the movie, so the indices and the palette must come from the same
 * source.
 */
#include "tools/datakit/school_movie_writer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/game_texts.h"
#include "tools/datakit/school_front_writer.h"
#include "tools/datakit/school_writer.h"

namespace datakit
{

namespace
{

constexpr int kFps = kSchoolMovieFramesPerSecond;
constexpr int kLessonWidth = kSchoolLessonMovieWidth;
constexpr int kLessonHeight = kSchoolLessonMovieHeight;
constexpr int kIntroWidth = 640;
constexpr int kIntroHeight = 480;

// The colours the movies draw in, each the menus' palette's entry nearest to it.
struct MovieColours
{
    // Each field is a palette index, not an RGB value. Line and white, and chequer and black, ask
    // for the same RGB, so they always land on the same entry.
    uint8_t black, white, grass, darkGrass, road, wall, cone, line, chequer, mark, path, driven,
        car, bar, caption, captionText, titleText, label, sky;

    // Searches the menus' palette for the entry at the least squared RGB distance from each target
    // colour.
    MovieColours()
    {
        const Palette palette = SchoolMenuPalette();
        const auto nearest = [&](PaletteColour c)
        {
            size_t best = 0;
            int bestDistance = 1 << 30;
            for (size_t i = 0; i < kPaletteColours; ++i)
            {
                const PaletteColour& p = palette[i];
                const int dr = p.red - c.red, dg = p.green - c.green, db = p.blue - c.blue;
                const int distance = dr * dr + dg * dg + db * db;
                // The strict less-than means a tie keeps the lowest index.
                if (distance < bestDistance)
                    best = i, bestDistance = distance;
            }
            return static_cast<uint8_t>(best);
        };
        black = nearest({0, 0, 0});
        white = nearest({255, 255, 255});
        grass = nearest({51, 153, 51});
        darkGrass = nearest({0, 102, 0});
        road = nearest({120, 120, 124});
        wall = nearest({51, 51, 51});
        cone = nearest({255, 102, 0});
        line = nearest({255, 255, 255});
        chequer = nearest({0, 0, 0});
        mark = nearest({255, 204, 0});
        path = nearest({204, 255, 255});
        driven = nearest({51, 153, 255});
        car = nearest({204, 0, 0});
        bar = nearest({24, 44, 120});
        caption = nearest({20, 20, 24});
        captionText = nearest({255, 255, 204});
        titleText = nearest({255, 255, 255});
        label = nearest({255, 255, 153});
        sky = nearest({102, 153, 204});
    }
};

// Because this is a function-local static, the palette search runs only on the first call. Every
// later frame and movie reuses the result.
const MovieColours& Colours()
{
    static const MovieColours colours;
    return colours;
}

// Gives the movie the same palette that Colours() searched, so the indices written into the frames
// point at the intended colours.
std::vector<std::array<uint8_t, 3>> MoviePalette()
{
    std::vector<std::array<uint8_t, 3>> out;
    for (const PaletteColour& c : SchoolMenuPalette())
        out.push_back({c.red, c.green, c.blue});
    return out;
}

std::vector<uint8_t> Frame(const Canvas& canvas)
{
    return canvas.Pixels();
}

void Text(Canvas& canvas, const std::string& text, int left, int top, const Lettering& style,
          uint8_t ink)
{
    // The ink callback ignores all of its arguments, so every pixel the text covers gets the
    // single ink.
    DrawText(canvas, text, left, top, style, [ink](int, int, double) { return ink; });
}

void TextCentred(Canvas& canvas, const std::string& text, int x0, int x1, int top,
                 const Lettering& style, uint8_t ink)
{
    DrawTextCentred(canvas, text, x0, x1, top, style, [ink](int, int, double) { return ink; });
}

std::string Upper(std::string text)
{
    // The char is cast to unsigned char before toupper, because passing toupper a negative char
    // value is undefined behaviour.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A game text's English words.
std::string English(int id)
{
    // Takes the first game text with the id and returns its words[0]. It returns an empty string
    // when no text has that id.
    for (const GameText& text : GameTexts())
        if (text.id == id)
            return text.words[0];
    return "";
}

// --- A lesson's film

enum class Kind
{
    // LessonScript picks the kind: Stop for a stopping course, Loop for a looping one, Run for any
    // other.
    Stop,
    Loop,
    Run,
};

// The film's course in its own straight frame: `along` the road runs right, `across` it down
// (a driver's left, up the road, is up), scaled to the map between the title and the captions.
class CourseMap
{
public:
    // The map's band of rows sits between the title bar above and the caption strip below.
    static constexpr int kTop = 20, kBottom = 166;

    // The scale is the smaller of two fits: the course's length into the width less two 10-pixel
    // margins, and the road's full width into the band less 12 pixels. Taking the smaller fit
    // keeps both inside. toAlong must exceed fromAlong.
    CourseMap(double fromAlong, double toAlong)
        : from_(fromAlong), scale_(std::min((kLessonWidth - 20) / (toAlong - fromAlong),
                                            (kBottom - kTop - 12) / (2 * kSchoolRoadHalfWidth)))
    {
    }
    // fromAlong lands at x = 10, the left margin.
    double X(double along) const { return 10 + (along - from_) * scale_; }
    // The road's centre line (across 0) lands on row 93, halfway between 20 and 166. Positive
    // across goes down the picture.
    double Y(double across) const { return (kTop + kBottom) / 2.0 + across * scale_; }
    double Scale() const { return scale_; }

private:
    double from_;
    double scale_;
};

void Dot(Canvas& c, double x, double y, int radius, uint8_t ink)
{
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    c.Paint(cx - radius, cy - radius, cx + radius + 1, cy + radius + 1,
            [&](int px, int py) {
                // The paint callback returns -1 for pixels outside the disc. With radius 1, only
                // the centre and its four neighbours pass the test, which gives a plus shape.
                return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius ? ink : -1;
            });
}

void Segment(Canvas& c, double x0, double y0, double x1, double y1, double width, uint8_t ink)
{
    DrawSegment(c, {x0, y0}, {x1, y1}, width, [ink](int, int) { return ink; });
}

// The course drawn once: grass, road and walls, the school lines (a loop's home line
// chequered), the cones, the stopping lesson's box, and the start.
Canvas CourseBackground(const SchoolCourse& course, const CourseMap& map)
{
    const MovieColours& k = Colours();
    Canvas canvas(kLessonWidth, kLessonHeight, k.grass);
    // Only the map band gets the 6-pixel check of two greens. The rows above and below keep plain
    // grass, which the title bar and caption strip later cover.
    canvas.Paint(0, CourseMap::kTop, kLessonWidth, CourseMap::kBottom,
                 [&](int x, int y) { return (x / 6 + y / 6) % 2 == 0 ? k.grass : k.darkGrass; });
    // The road fills the rows between its rounded edges. The walls are 2 pixels each, just outside
    // those edges.
    const int top = static_cast<int>(std::lround(map.Y(-kSchoolRoadHalfWidth)));
    const int bottom = static_cast<int>(std::lround(map.Y(kSchoolRoadHalfWidth)));
    canvas.Fill(0, top, kLessonWidth, bottom, k.road);
    canvas.Fill(0, top - 2, kLessonWidth, top, k.wall);
    canvas.Fill(0, bottom, kLessonWidth, bottom + 2, k.wall);
    for (size_t n = 0; n < course.lineMarks.size(); ++n)
    {
        const SchoolLineMark& line = course.lineMarks[n];
        // Only the last line mark of a looping course is its home line.
        const bool home = course.loops && n + 1 == course.lineMarks.size();
        const double x = map.X(line.along);
        const double y0 = map.Y(line.from), y1 = map.Y(line.to);
        if (!home)
        {
            Segment(canvas, x, y0, x, y1, 2.0, k.line);
            continue;
        }
        // Draws the home line as 3-pixel-tall blocks from y0 down to y1, alternating white and
        // chequer ink, with every odd block shifted 2 pixels right. If `from` is not less than
        // `to`, no blocks are drawn.
        for (int i = 0; y0 + i * 3 < y1; ++i)
            canvas.Fill(static_cast<int>(x) - 2 + (i % 2) * 2, static_cast<int>(y0) + i * 3,
                        static_cast<int>(x) + (i % 2) * 2, static_cast<int>(y0) + i * 3 + 3,
                        i % 2 == 0 ? k.white : k.chequer);
        const Lettering small{1, 1, false};
        Text(canvas, "HOME", static_cast<int>(x) - 12, static_cast<int>(y1) + 3, small, k.label);
    }
    for (const std::array<double, 2>& cone : course.coneMarks)
        Dot(canvas, map.X(cone[1]), map.Y(cone[0]), 1, k.cone);
    if (course.stops)
    {
        // Each half-size of the box is at least 4 pixels, so the box stays visible at small
        // scales. The box is drawn as a 2-pixel outline with a bar across its middle.
        const double w = std::max(kSchoolMarkHalfWidth * map.Scale(), 4.0);
        const double l = std::max(kSchoolMarkHalfLength * map.Scale(), 4.0);
        const double x = map.X(course.mark[1]), y = map.Y(course.mark[0]);
        const int x0 = static_cast<int>(x - l), x1 = static_cast<int>(x + l);
        const int y0 = static_cast<int>(y - w), y1 = static_cast<int>(y + w);
        canvas.Fill(x0, y0, x1 + 1, y0 + 2, k.mark);
        canvas.Fill(x0, y1 - 1, x1 + 1, y1 + 1, k.mark);
        canvas.Fill(x0, y0, x0 + 2, y1 + 1, k.mark);
        canvas.Fill(x1 - 1, y0, x1 + 1, y1 + 1, k.mark);
        canvas.Fill(static_cast<int>(x), y0, static_cast<int>(x) + 2, y1 + 1, k.mark);
        Text(canvas, "STOP", x0 - 2, y0 - 11, Lettering{1, 1, true}, k.mark);
    }
    // The drive must not be empty, because front() is read here and in SchoolLessonMovie.
    const SchoolDrivePoint& start = course.drive.front();
    Text(canvas, "START", static_cast<int>(map.X(start.along)) - 4,
         static_cast<int>(map.Y(start.across)) + 6, Lettering{1, 1, false}, k.label);
    // The line to drive, faint, every unit of the way.
    double lastAlong = -1e9, lastAcross = -1e9;
    // Plots a dot only at points at least two units from the last dot plotted. The starting -1e9
    // makes sure the first point is always plotted.
    for (const SchoolDrivePoint& p : course.drive)
        if (std::hypot(p.along - lastAlong, p.across - lastAcross) >= 2.0)
        {
            canvas.Set(static_cast<int>(map.X(p.along)), static_cast<int>(map.Y(p.across)), k.path);
            lastAlong = p.along, lastAcross = p.across;
        }
    return canvas;
}

// The car: an arrowhead at (x, y) pointing along (dx, dy).
void Car(Canvas& canvas, double x, double y, double dx, double dy)
{
    const MovieColours& k = Colours();
    // Normalises the direction. A zero vector falls back to pointing right.
    const double length = std::hypot(dx, dy);
    if (length > 0)
        dx /= length, dy /= length;
    else
        dx = 1, dy = 0;
    // The arrow's tip is 6 pixels ahead. Its two wings sit 4 pixels back and 4 to each side, and a
    // notch sits 2 pixels back between them.
    const std::vector<Point> arrow = {{x + dx * 6, y + dy * 6},
                                      {x - dx * 4 - dy * 4, y - dy * 4 + dx * 4},
                                      {x - dx * 2, y - dy * 2},
                                      {x - dx * 4 + dy * 4, y - dy * 4 - dx * 4}};
    // Scans a 17x17 box centred on the car and tests pixel centres. Pixels inside the arrow get
    // car red. Pixels outside it but with a neighbour inside get black, which outlines the arrow.
    // All other pixels get -1.
    canvas.Paint(static_cast<int>(x) - 8, static_cast<int>(y) - 8, static_cast<int>(x) + 9,
                 static_cast<int>(y) + 9,
                 [&](int px, int py)
                 {
                     if (InPolygon(arrow, px + 0.5, py + 0.5))
                         return static_cast<int>(k.car);
                     for (int ox = -1; ox <= 1; ++ox)
                         for (int oy = -1; oy <= 1; ++oy)
                             if (InPolygon(arrow, px + ox + 0.5, py + oy + 0.5))
                                 return static_cast<int>(k.black);
                     return -1;
                 });
}

// The course's kind and its captions in the order they come: before the drive, then on the way,
// then (a stop, or a loop's way home) at its end.
struct Script
{
    Kind kind;
    std::string start[2];
    std::string driving[2];
    std::string end[2];
};

Script LessonScript(const SchoolCourse& course)
{
    // Tasks count from 0, so the starting lights come from the third lesson of each level on.
    const bool lights = course.task > 1;
    const std::string clock =
        lights ? "Three lights, then go: clock running." : "Hold accelerate: the clock starts.";
    // Stopping is checked before looping, so a course that does both gets the stopping script.
    if (course.stops)
        return {Kind::Stop,
                {clock, "Drive up the middle of the cones."},
                {"Cross each white line straight and", "steady: four lines, then the box."},
                {"Off the power at the last line: the", "instructor stops you in the box."}};
    if (course.loops)
        return {Kind::Loop,
                {clock, "Up the left lane, down the right."},
                {"Keep to your lane and miss the cones;", "cross each line at an even pace."},
                {"Four laps done: home over the", "chequered line at the start."}};
    // Level 2's fourth and fifth lessons get the line about tyres.
    const bool setup = course.level == 2 && (course.task == 3 || course.task == 4);
    return {Kind::Run,
            {clock, "Drive up the middle of the corridor."},
            {"Over every white line straight, at an",
             setup ? "even pace; your tyres are marked too." : "even pace, and no brakes on it."},
            {"", ""}};
}

} // namespace

SchoolLessonWords SchoolLessonMovieWords(int level, int task)
{
    const SchoolCourse course = MakeSchoolCourse(level, task);
    // For example, level 1 task 2 gives ids 48 and 56, and a title of those two texts in capitals
    // around "3: ". On level 0 the lesson ids start at 51 instead of 54.
    const int levelText = 47 + level;
    const int lessonText = (level == 0 ? 51 : 54) + task;
    SchoolLessonWords words;
    words.title = Upper(English(levelText)) + " " + std::to_string(task + 1) + ": " +
                  Upper(English(lessonText));
    const Script script = LessonScript(course);
    // Empty captions are skipped. A run therefore yields four captions, and a stop or a loop
    // yields six.
    for (const std::string* pair : {script.start, script.driving, script.end})
        for (int i = 0; i < 2; ++i)
            if (!pair[i].empty())
                words.captions.push_back(pair[i]);
    return words;
}

AviMovie SchoolLessonMovie(int level, int task)
{
    const SchoolCourse course = MakeSchoolCourse(level, task);
    const MovieColours& k = Colours();
    const SchoolLessonWords words = SchoolLessonMovieWords(level, task);
    const Script script = LessonScript(course);

    // The film spans from 8 units before the drive's start to 8 units past the furthest point
    // reached by the drive, the lines or the cones. Because toAlong starts at 0, the span always
    // reaches at least along 8.
    double toAlong = 0.0;
    for (const SchoolDrivePoint& p : course.drive)
        toAlong = std::max(toAlong, p.along);
    for (const SchoolLineMark& line : course.lineMarks)
        toAlong = std::max(toAlong, line.along);
    for (const std::array<double, 2>& cone : course.coneMarks)
        toAlong = std::max(toAlong, cone[1]);
    const CourseMap map(course.drive.front().along - 8.0, toAlong + 8.0);
    Canvas base = CourseBackground(course, map);
    // The title bar covers rows 0 to kTop - 2, with the title drawn at row 6. The caption strip
    // runs from kBottom to the bottom of the film.
    base.Fill(0, 0, kLessonWidth, CourseMap::kTop - 1, k.bar);
    TextCentred(base, words.title, 0, kLessonWidth, 6, Lettering{1, 1, true}, k.titleText);
    base.Fill(0, CourseMap::kBottom, kLessonWidth, kLessonHeight, k.caption);

    // Where the drive is each moment: the film shows it faster than life, a loop's four laps
    // faster still; it holds still for a while first and at the end.
    const double driveTime = course.drive.back().time;
    // The speed-up is at least 1.5, and longer drives are squeezed into 16 seconds of film. A
    // 40-second drive gets 2.5 and plays in 16 seconds. A 10-second drive gets 1.5 and plays in
    // ceil(6.67 × kFps) frames.
    const double speedUp = std::max(1.5, driveTime / 16.0);
    constexpr int kStill = 2 * kFps;
    const int driveFrames = static_cast<int>(std::ceil(driveTime / speedUp * kFps));
    // The lowest lane line a loop's laps end on, on their way down the right lane.
    const double lapLine = course.loops ? course.lineMarks.front().along : -1.0;
    const double lastLine = course.lineMarks.empty() ? 0.0 : course.lineMarks.back().along;

    AviMovie movie;
    movie.width = kLessonWidth;
    movie.height = kLessonHeight;
    movie.framesPerSecond = kFps;
    movie.palette = MoviePalette();
    size_t at = 0;
    int laps = 0;
    bool pastLast = false;
    const int frames = kStill + driveFrames + kStill;
    for (int f = 0; f < frames; ++f)
    {
        // The first kStill frames clamp t to 0 and the last kStill frames clamp it to driveTime,
        // which holds the car still at both ends.
        const double t = std::clamp((f - kStill) * speedUp / kFps, 0.0, driveTime);
        const size_t from = at;
        // at only moves forward. The steps from `from` to `at` are the ones passed since the last
        // frame, so each step is counted and drawn exactly once.
        while (at + 1 < course.drive.size() && course.drive[at + 1].time <= t)
            ++at;
        for (size_t i = from + 1; i <= at; ++i)
        {
            const SchoolDrivePoint& a = course.drive[i - 1];
            const SchoolDrivePoint& b = course.drive[i];
            // A lap ends when a step on the right lane (positive across) crosses down past the
            // first line mark.
            if (course.loops && a.across > 0 && a.along >= lapLine && b.along < lapLine)
                ++laps;
            if (!course.loops && a.along < lastLine && b.along >= lastLine)
                pastLast = true;
        }
        // The driven line stays drawn in the base, frame after frame.
        for (size_t i = from + 1; i <= at; ++i)
            Segment(base, map.X(course.drive[i - 1].along), map.Y(course.drive[i - 1].across),
                    map.X(course.drive[i].along), map.Y(course.drive[i].across), 1.5, k.driven);
        Canvas canvas = base;
        const SchoolDrivePoint& p = course.drive[at];
        // The heading runs from the point 8 steps behind to the point 8 steps ahead, with both
        // indices clamped at the drive's ends. This smooths the arrow's turning.
        const SchoolDrivePoint& q = course.drive[std::min(at + 8, course.drive.size() - 1)];
        const SchoolDrivePoint& b = course.drive[at >= 8 ? at - 8 : 0];
        Car(canvas, map.X(p.along), map.Y(p.across), map.X(q.along) - map.X(b.along),
            map.Y(q.across) - map.Y(b.across));
        const std::string* lines = script.driving;
        // The start captions show during the first still; the end captions show after four laps,
        // or once a stopping course has passed its last line; the driving captions show otherwise.
        if (f < kStill)
            lines = script.start;
        else if ((course.loops && laps >= 4) || (course.stops && pastLast))
            lines = script.end;
        const Lettering style{1, 1, false};
        Text(canvas, lines[0], 8, CourseMap::kBottom + 9, style, k.captionText);
        Text(canvas, lines[1], 8, CourseMap::kBottom + 23, style, k.captionText);
        if (course.loops && f >= kStill)
        {
            // The lap shown stops at 4. After the fourth lap ends, the counter reads HOME instead.
            const std::string lap = "LAP " + std::to_string(std::min(laps + 1, 4)) + " OF 4";
            Text(canvas, laps >= 4 ? std::string("HOME") : lap, kLessonWidth - 84,
                 CourseMap::kTop + 4, Lettering{1, 1, true}, k.label);
        }
        movie.frames.push_back(Frame(canvas));
    }
    return movie;
}

// --- The introduction

namespace
{

// The introduction's lines: 12 pixels a character, 46 of them across the page.
constexpr Lettering kIntroLettering{1.5, 2, false};

// A page of the introduction: a heading and its lines under it, with pictures of its own.
Canvas IntroPage(const std::string& heading, const std::vector<std::string>& lines)
{
    const MovieColours& k = Colours();
    Canvas canvas(kIntroWidth, kIntroHeight, k.caption);
    // The heading sits in a 64-pixel bar. The lines start at row 96, 26 pixels apart, from x = 40.
    canvas.Fill(0, 0, kIntroWidth, 64, k.bar);
    TextCentred(canvas, heading, 0, kIntroWidth, 20, Lettering{3, 3, true}, k.titleText);
    for (size_t i = 0; i < lines.size(); ++i)
        Text(canvas, lines[i], 40, 96 + static_cast<int>(i) * 26, kIntroLettering, k.captionText);
    return canvas;
}

} // namespace

// Plays three seconds of the title zooming, then three pages held five seconds each, for 18 × kFps
// frames in all.
AviMovie SchoolIntroMovie()
{
    const MovieColours& k = Colours();
    AviMovie movie;
    movie.width = kIntroWidth;
    movie.height = kIntroHeight;
    movie.framesPerSecond = kFps;
    movie.palette = MoviePalette();

    // The school's name zooming in over a road running away.
    constexpr int kZoomFrames = 2 * kFps;
    Canvas road(kIntroWidth, kIntroHeight, k.sky);
    road.Paint(0, 240, kIntroWidth, kIntroHeight,
               [&](int x, int y)
               {
                   // Below the horizon at row 240, the road starts 40 pixels wide and widens by
                   // 1.3 pixels per row on each side. Its centre dash is 5 pixels wide, drawn in
                   // stretches of 12 rows on and 12 off.
                   const double half = 20 + (y - 240) * 1.3;
                   if (std::abs(x - 320) > half)
                       return static_cast<int>((x / 8 + y / 8) % 2 == 0 ? k.grass : k.darkGrass);
                   if (std::abs(x - 320) < 3 && ((y - 240) / 12) % 2 == 0)
                       return static_cast<int>(k.white);
                   return static_cast<int>(k.road);
               });
    for (int f = 0; f < kZoomFrames + kFps; ++f)
    {
        Canvas canvas = road;
        // The scale grows from 1 to 4.5 over the first two seconds and then holds for one more,
        // when the subtitle appears. The top is recomputed each frame so the title's centre stays
        // on row 160.
        const double t = std::min(1.0, static_cast<double>(f) / kZoomFrames);
        const double scale = 1.0 + 3.5 * t;
        const Lettering style{scale, scale, true};
        TextCentred(canvas, "DRIVING SCHOOL", 0, kIntroWidth,
                    160 - static_cast<int>(TextHeight(style) / 2), style, k.titleText);
        if (f >= kZoomFrames)
            TextCentred(canvas, "Learn to drive the courses, pass the lessons", 0, kIntroWidth, 220,
                        kIntroLettering, k.label);
        movie.frames.push_back(Frame(canvas));
    }

    const std::vector<Canvas> pages = {
        IntroPage(
            "HOW IT WORKS",
            {"Three levels, Easy, Medium and Hard, of", "three, four and five lessons.", "",
             "Each lesson's film shows its course from", "above: the line to drive, the cones, the",
             "white lines and the mark.", "", "Each white line marks your drive against the",
             "instructor's: position, direction, sliding,",
             "speed and brakes. Three quarters of the", "marks pass and open the next lesson."}),
        IntroPage("THE KEYS",
                  {"UP              accelerate: starts the clock", "DOWN            brake",
                   "LEFT, RIGHT     steer", "KEYPAD 0        handbrake",
                   "INSERT, DELETE  change gear", "", "RETURN          skips a film or a pan",
                   "ESCAPE          pauses the lesson"}),
        IntroPage("ON THE COURSE",
                  {"      a white line: a mark of your drive", "",
                   "      a cone: hit too many and the loops", "      and the stop lesson are over",
                   "", "      the yellow box: stop in it", "",
                   "      the chequered line: home after the", "      fourth lap", "",
                   "Run out of time, and the lesson is over."}),
    };
    // The pictures beside the course page's lines.
    Canvas course = pages[2];
    const int left = 40, row = 26, first = 96;
    course.Fill(left, first + 4, left + 60, first + 10, k.white);
    Dot(course, left + 30, first + 2 * row + 8, 6, k.cone);
    course.Fill(left + 8, first + 5 * row, left + 52, first + 5 * row + 3, k.mark);
    course.Fill(left + 8, first + 5 * row + 14, left + 52, first + 5 * row + 17, k.mark);
    course.Fill(left + 8, first + 5 * row, left + 11, first + 5 * row + 17, k.mark);
    course.Fill(left + 49, first + 5 * row, left + 52, first + 5 * row + 17, k.mark);
    for (int i = 0; i < 10; ++i)
        course.Fill(left + i * 6, first + 7 * row + 4 + (i % 2) * 6, left + i * 6 + 6,
                    first + 7 * row + 10 + (i % 2) * 6, i % 2 == 0 ? k.white : k.chequer);
    // Each page is repeated for five seconds of frames.
    for (const Canvas& page : {pages[0], pages[1], course})
        for (int f = 0; f < 5 * kFps; ++f)
            movie.frames.push_back(Frame(page));
    return movie;
}

} // namespace datakit
