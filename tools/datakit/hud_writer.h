// What the race's on-screen display reads: the start lights, a stage's cat's eyes, and the
// pictures and fonts of the display drawn over each player's view. Paths are under the game's
// disc root; the game asks for the small size class's folder as "low" (the common pictures) and
// "Low" (the Classic wheel), one folder written "low" (the game's file layer matches names
// without regard to case). The display's pictures are 8 bits a pixel over
// one colour table (OsdPalette()) whose entry 0 is transparent; opaque pixels never use it.
//
// images\cntdown2.bmp  the start lights, 256 x 64: in each of the five cells that the race cuts
//                      from the strip (kStartLightCells) for 5 to 1 lights left, a lamp gantry
//                      (a dark housing across the top of the cell holding five round lamps,
//                      as many lit red from the left as lights are left), drawn for the
//                      cell's stretch over three fifths of the screen's width and its whole
//                      height so that the lamps stand round; around it the transparent entry 0
// images\go!.bmp       the go light, 128 x 128: the same gantry, every lamp green, drawn for
//                      four fifths of the screen's width, the size of the lights' gantry
// images\osdnew\low\common\<name>.bmp, images\osdnew\High\common\<name>.bmp
//                      the display's common pictures for 320x240 and for the larger screens, the
//                      same in both, by name (kOsdCommonNames; "verbar" is "vbar" in High): the
//                      frame's bars, 4 x 4, shaded across (hbar, vbar, greybar), its corner
//                      (tlc) and ends (hbarend on the left, hbarend2 on the right), 4 x 4, the
//                      bottom curve, 16 x 16, the progress bar's cap (pbartop), 16 x 4, the
//                      markers (redspot, greenspot), round spots of 32 x 32, the colour
//                      patches (white, red, green, blue, black, grey, grey2), 8 x 8 of one
//                      colour (the game stretches the first texel), a red arrow (redarra),
//                      16 x 16, and the car makes' badges, 64 x 16: a dark shape in
//                      a colour of the make's own, the plate of a standings row's name
// images\osdnew\low\classic\needle.bmp, clswhl01.bmp .. clswhl21.bmp, and
// images\osdnew\High\classic\needle.bmp, clswhl01.bmp .. clswhl15.bmp
//                      the Classic cluster's rev needle, 4 x 64, light and tapering to its tip
//                      at the top, and the speed drum's numerals, 32 x 32: numeral k reads
//                      10 x (k - 1), light with a dark rim
// images\osdnew\revs\320x240.bmp, 512x384.bmp, 640x480.bmp, 800x600.bmp
//                      the Modern cluster of each screen size (kOsdModernLayouts): the dark
//                      backplate and the side strip above its right end, drawn as one panel
//                      with the rev bar's unlit track on it, the "MPH" and "KM/H" labels, and
//                      the 15 rev segments, light bars across the track, each in the source
//                      rectangle of its pair; everything else is transparent
// images\osdnew\revs\classic\<size>a.bmp, <size>b.bmp, <size>c.bmp
//                      the Classic cluster's panels of each screen size (kOsdClassicLayouts):
//                      panel a the rev dial, an arc about the needle's pivot with its scale;
//                      b and c the side panels, c also holding the drum's window (the second
//                      part), which the panels over it leave open
// images\osdnew\arrws.bmp
//                      the co-driver's pace-note arrows, 256 x 128, eight tiles of 64 x 64
//                      (kArrowTiles): right-hand bends of the severities 1 to 8, from the
//                      gentlest to the tight hairpin; the game mirrors them for left-hand ones
// fonts\<size>\option.fon (320x240, 512x384, 640x480, 800x600), placenum.fon, numbers.fon and
// classic.fon (320x240, 512x384, 640x480)
//                      the display's fonts (image_writer.h), white: the option font, the
//                      standings' place numbers, the Modern cluster's speed and gear in narrow
//                      glyphs and the Classic cluster's gear
// NAME.cat             the stage's cat's eyes, 28-byte little-endian records, no header:
//                      x, y, z (16.16), the direction of travel dirX, dirY, dirZ (16.16, unit
//                      length), a split flag byte, a no-placing byte and a 16-bit order number
// NAMEn.cjp, NAMEi.cjp, NAMEe.cjp
//                      the stage's reference times for difficulty 0, 1 and 2, a 52-byte
//                      little-endian header of unsigned 32-bit hundredths: the fast and the slow
//                      stage time, nine cumulative split times (split 0 the start, 8 the
//                      finish), 4 reserved bytes (0) and the middle stage time
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/datakit/image_writer.h"
#include "tools/datakit/palette_writer.h"
#include "tools/datakit/stage_writer.h"

namespace datakit
{

// The start lights' cells, by lights left less one (1 to 5): where the race's display cuts
// each light from the strip.
struct StartLightCell
{
    int x, width;
};
inline constexpr int kStartLights = 5;
inline constexpr StartLightCell kStartLightCells[kStartLights] = {
    {213, 35}, {157, 47}, {104, 46}, {51, 50}, {0, 44}};
inline constexpr int kStartLightsWidth = 256;
inline constexpr int kStartLightsHeight = 64;

Image StartLightsImage();
Image GoLightImage();

// The display's common pictures, by index in the game's name tables (the same in both size
// classes but for index 3).
inline constexpr int kOsdCommonImages = 32;
inline constexpr const char* kOsdCommonNames[kOsdCommonImages] = {
    "hbar",    "tlc",     "curve", "verbar",   "pbartop", "redspot", "white",     "hbarend",
    "greybar", "redarra", "arlo",  "korvnsak", "hald",    "sanryu",  "lumier",    "pika",
    "mirela",  "mk2",     "kv220", "pela",     "brank",   "oriban",  "greenspot", "red",
    "green",   "blue",    "black", "hbarend2", "grey",    "grey2",   "alcyna",    "mr4"};
inline constexpr int kOsdVerticalBar = 3;
inline constexpr const char* kOsdVerticalBarHigh = "vbar";
// The car makes' badges: indices 10 to 21, 30 and 31.
bool IsOsdBadge(int index);
inline constexpr int kOsdBadgeWidth = 64;
inline constexpr int kOsdBadgeHeight = 16;

// The display's colour table: entry 0 transparent (black), a grey ramp and ramps of a few hues.
const Palette& OsdPalette();

// The common picture of the index (0 to 31); throws Error for another.
Image OsdCommonImage(int index);

// A rectangle of a picture or of the screen, in pixels.
struct OsdRect
{
    int x, y, w, h;
};
// Where a piece lies in its texture and where the game puts it on the screen of that size.
struct OsdPair
{
    OsdRect src, dst;
};

// The Modern cluster of a screen size: its texture's file and size and its pairs, in order the
// backplate, the side strip, the miles-per-hour and the kilometres-per-hour label and the rev
// segments 1 to 15, which climb from the backplate's bottom left round to its right side.
inline constexpr int kOsdModernPairs = 19;
inline constexpr int kOsdRevSegments = 15;
inline constexpr int kOsdFirstSegment = 4;
struct OsdModernLayout
{
    const char* file;
    int width, height;
    OsdPair pairs[kOsdModernPairs];
};
inline constexpr int kOsdScreenSizes = 4;
inline constexpr OsdModernLayout kOsdModernLayouts[kOsdScreenSizes] = {
    {"320x240.bmp",
     128,
     128,
     {{{18, 66, 72, 36}, {245, 201, 72, 36}},
      {{67, 23, 23, 43}, {294, 158, 23, 43}},
      {{50, 4, 13, 6}, {260, 220, 13, 6}},
      {{51, 17, 12, 6}, {260, 220, 12, 6}},
      {{0, 61, 7, 3}, {246, 232, 7, 3}},
      {{22, 0, 8, 4}, {250, 229, 8, 4}},
      {{31, 0, 9, 5}, {255, 228, 9, 5}},
      {{64, 0, 11, 6}, {263, 228, 11, 6}},
      {{76, 0, 12, 7}, {274, 228, 12, 7}},
      {{89, 0, 13, 8}, {286, 225, 13, 8}},
      {{103, 0, 17, 10}, {293, 222, 17, 10}},
      {{22, 6, 20, 11}, {295, 216, 20, 11}},
      {{0, 8, 20, 10}, {295, 211, 20, 10}},
      {{64, 8, 20, 9}, {295, 205, 20, 9}},
      {{85, 11, 20, 8}, {295, 200, 20, 8}},
      {{106, 11, 20, 7}, {295, 195, 20, 7}},
      {{21, 18, 20, 6}, {295, 189, 20, 6}},
      {{0, 19, 20, 6}, {295, 184, 20, 6}},
      {{1, 1, 20, 6}, {295, 178, 20, 6}}}},
    {"512x384.bmp",
     256,
     128,
     {{{136, 69, 117, 57}, {390, 320, 117, 57}},
      {{216, 1, 37, 68}, {470, 252, 37, 68}},
      {{31, 23, 14, 6}, {417, 349, 14, 6}},
      {{60, 23, 13, 6}, {417, 349, 13, 6}},
      {{2, 119, 10, 5}, {393, 370, 10, 5}},
      {{0, 0, 13, 6}, {399, 365, 13, 6}},
      {{14, 0, 14, 8}, {407, 364, 14, 8}},
      {{29, 0, 18, 10}, {419, 364, 18, 10}},
      {{48, 0, 19, 11}, {437, 364, 19, 11}},
      {{68, 0, 21, 13}, {456, 360, 21, 13}},
      {{90, 0, 27, 16}, {467, 353, 27, 16}},
      {{118, 0, 33, 18}, {471, 345, 33, 18}},
      {{152, 0, 33, 16}, {472, 336, 33, 16}},
      {{74, 17, 33, 14}, {472, 327, 33, 14}},
      {{152, 17, 33, 13}, {472, 318, 33, 13}},
      {{0, 11, 33, 11}, {472, 310, 33, 11}},
      {{34, 12, 33, 10}, {472, 301, 33, 10}},
      {{108, 19, 33, 10}, {472, 293, 33, 10}},
      {{97, 60, 33, 9}, {472, 286, 33, 9}}}},
    {"640x480.bmp",
     256,
     256,
     {{{35, 127, 147, 71}, {487, 402, 147, 71}},
      {{135, 41, 47, 87}, {587, 316, 47, 87}},
      {{111, 20, 18, 9}, {521, 440, 18, 9}},
      {{148, 20, 17, 8}, {521, 440, 17, 8}},
      {{3, 119, 14, 6}, {492, 464, 14, 6}},
      {{50, 108, 16, 8}, {498, 459, 16, 8}},
      {{50, 96, 18, 10}, {508, 457, 18, 10}},
      {{50, 82, 22, 12}, {523, 457, 22, 12}},
      {{50, 66, 24, 14}, {546, 457, 24, 14}},
      {{50, 48, 26, 16}, {570, 452, 26, 16}},
      {{50, 26, 34, 20}, {584, 444, 34, 20}},
      {{50, 2, 41, 22}, {589, 433, 41, 22}},
      {{3, 92, 41, 20}, {590, 422, 41, 20}},
      {{3, 73, 41, 18}, {590, 411, 41, 18}},
      {{3, 56, 41, 16}, {590, 400, 41, 16}},
      {{3, 41, 41, 14}, {590, 389, 41, 14}},
      {{3, 27, 41, 13}, {590, 378, 41, 13}},
      {{3, 14, 41, 12}, {590, 368, 41, 12}},
      {{3, 2, 41, 11}, {590, 357, 41, 11}}}},
    {"800x600.bmp",
     256,
     256,
     {{{2, 111, 181, 87}, {611, 502, 181, 87}},
      {{125, 3, 58, 109}, {734, 394, 58, 109}},
      {{208, 12, 35, 17}, {648, 549, 35, 17}},
      {{208, 31, 35, 17}, {648, 549, 35, 17}},
      {{3, 101, 17, 7}, {615, 579, 17, 7}},
      {{0, 0, 20, 10}, {625, 572, 20, 10}},
      {{21, 0, 22, 12}, {637, 570, 22, 12}},
      {{44, 0, 27, 15}, {655, 570, 27, 15}},
      {{72, 0, 30, 17}, {684, 570, 30, 17}},
      {{0, 13, 32, 20}, {713, 564, 32, 20}},
      {{33, 18, 42, 25}, {730, 554, 42, 25}},
      {{0, 44, 50, 27}, {737, 540, 50, 27}},
      {{51, 44, 50, 25}, {738, 527, 50, 25}},
      {{51, 70, 50, 22}, {738, 513, 50, 22}},
      {{0, 72, 50, 20}, {738, 500, 50, 20}},
      {{184, 76, 50, 17}, {738, 486, 50, 17}},
      {{21, 93, 50, 16}, {738, 472, 50, 16}},
      {{72, 93, 50, 15}, {738, 460, 50, 15}},
      {{200, 62, 51, 13}, {738, 445, 51, 13}}}},
};
// The Modern cluster's texture of a layout: each piece drawn in its source rectangle as it looks
// at its destination.
Image OsdModernImage(const OsdModernLayout& layout);

// The Classic cluster of a screen size: the panels' file stem ("<size>" of "<size>a.bmp"), the
// screen, and the pairs of panel a, b and c and of the second part of panel c (the drum's
// window, in panel c's texture).
struct OsdClassicLayout
{
    const char* size;
    int screenWidth, screenHeight;
    OsdPair a, b, c, window;
};
inline constexpr OsdClassicLayout kOsdClassicLayouts[kOsdScreenSizes] = {
    {"320x240",
     320,
     240,
     {{21, 2, 79, 30}, {184, 206, 79, 30}},
     {{5, 0, 54, 64}, {263, 172, 54, 64}},
     {{1, 24, 29, 40}, {288, 132, 29, 40}},
     {{4, 0, 25, 24}, {290, 155, 25, 24}}},
    {"512x384",
     512,
     384,
     {{2, 3, 124, 49}, {296, 330, 124, 49}},
     {{3, 0, 87, 128}, {420, 251, 87, 128}},
     {{13, 48, 39, 43}, {468, 208, 39, 43}},
     {{10, 7, 42, 39}, {462, 247, 42, 39}}},
    {"640x480",
     640,
     480,
     {{1, 1, 256, 64}, {374, 412, 256, 64}},
     {{2, 5, 5, 212}, {629, 252, 5, 212}},
     {{3, 1, 104, 148}, {525, 264, 104, 148}},
     {{36, 164, 52, 47}, {578, 310, 52, 47}}},
    {"800x600",
     800,
     600,
     {{7, 19, 197, 75}, {461, 513, 197, 75}},
     {{0, 0, 125, 128}, {666, 329, 125, 128}},
     {{71, 8, 133, 131}, {658, 457, 133, 131}},
     {{5, 36, 63, 61}, {724, 386, 63, 61}}},
};
// A Classic panel ('a', 'b' or 'c') of a layout, just large enough for its pieces; throws Error
// for another letter.
Image OsdClassicPanelImage(const OsdClassicLayout& layout, char panel);

// The Classic wheel's pictures: the needle, 4 x 64, and the speed drum's numeral k (1 to 21,
// reading 10 x (k - 1)), 32 x 32; throws Error for another k.
inline constexpr int kClassicNumerals = 21;
inline constexpr int kClassicHighNumerals = 15;
Image ClassicNeedleImage();
Image ClassicNumeralImage(int k);

// The co-driver's arrow sheet: tile n (0 to 7) at kArrowTiles[n], the right-hand bend of
// severity n + 1 (1 to 5 the numbered grades from the gentlest, 6 square, 7 hairpin, 8 tight
// hairpin). The game's icon slot s (0 to 8) takes the tile of severity max(s, 1).
inline constexpr int kArrowSheetWidth = 256;
inline constexpr int kArrowSheetHeight = 128;
inline constexpr int kArrowTileSize = 64;
inline constexpr int kArrowTileCount = 8;
struct ArrowTile
{
    int x, y;
};
inline constexpr ArrowTile kArrowTiles[kArrowTileCount] = {{192, 64}, {128, 64}, {64, 64}, {0, 64},
                                                           {192, 0},  {128, 0},  {64, 0},  {0, 0}};
Image ArrowSheetImage();

inline constexpr size_t kCatsEyeRecordSize = 28;

struct CatsEye
{
    double x = 0, y = 0, z = 0;
    double dirX = 0, dirY = 0, dirZ = 1;
    bool split = false;
    bool noPlace = false;
    uint16_t order = 0;
};

// The records' bytes; throws Error for a position or direction that 16.16 cannot hold.
std::vector<uint8_t> FormatCatsEyes(const std::vector<CatsEye>& eyes);

// The demo stage's chain: a cat's eye every 20.0 up the road's centre line from z = 30 to the
// finish line at z = 1,230 (the last one), facing up the road. Split points: the first (the
// start), the seven at the split lines (kDemoSplitZ) and the last (the finish), so that a car's
// split number runs from 0 at the start to 8 at the finish.
inline constexpr double kDemoCatsEyeFirstZ = 30.0;
inline constexpr double kDemoCatsEyeStep = 20.0;
std::vector<CatsEye> DemoCatsEyes();
// The same chain along another road: to its finish, its first, its splits' and its last cat's
// eyes split points.
std::vector<CatsEye> CatsEyesAlong(const StageRoad& road);
// The index of the chain's cat's eye at z (on the 20.0 steps from z = 30).
int32_t CatsEyeIndexAt(double z);

inline constexpr size_t kCatsEyeTimesSize = 52;
inline constexpr int kCatsEyeSplitTimes = 9;
inline constexpr int kCatsEyeDifficulties = 3;
// The reference-times files' letters, by difficulty.
inline constexpr char kCatsEyeTimesLetters[kCatsEyeDifficulties] = {'n', 'i', 'e'};

// A stage's reference times at one difficulty, hundredths of a second.
struct CatsEyeTimes
{
    uint32_t fast = 0, slow = 0, mid = 0;
    // Cumulative: split 0 the start, 1 to 7 the split points between, 8 the finish.
    std::array<uint32_t, kCatsEyeSplitTimes> splits = {};
};

std::vector<uint8_t> FormatCatsEyeTimes(const CatsEyeTimes& times);

// The demo road's fast reference times by difficulty: about 1.20, 1.08 and 1.03 times the
// 57.8 s of the end-to-end tests' scripted drive of it (dezor_drive_plan with random seed 1, at
// difficulty 1), which so finishes ahead of every rival at each.
inline constexpr uint32_t kDemoFastTimes[kCatsEyeDifficulties] = {6950, 6250, 5950};
// What a standing start costs at the first split points, in hundredths.
inline constexpr uint32_t kStandingStartTime = 100;
// Times for a road from its fast time: the middle 1.35 and the slow 1.8 times it; the splits 0
// at the start, the fast time at the finish and between them the standing start and the rest
// of the fast time in proportion to the road's length from the cars' start to the split point.
CatsEyeTimes CatsEyeTimesAlong(const StageRoad& road, uint32_t fast);
// A road's times at a difficulty (0 to 2): the demo road's fast time in proportion to the
// road's length from the cars' start to its finish. Throws Error for another difficulty.
CatsEyeTimes CatsEyeTimesFor(const StageRoad& road, int difficulty);
// The demo stage's, by difficulty.
CatsEyeTimes DemoCatsEyeTimes(int difficulty);

} // namespace datakit
