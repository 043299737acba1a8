// What the race's on-screen display reads: the start lights and a stage's cat's eyes.
//
// images\cntdown2.bmp  the start lights, 256 x 64: the count of lights left, 5 to 1 from the
//                      left, a red figure with a dark rim in each of the five cells that the
//                      race cuts from the strip (kStartLightCells), on the transparent entry 0
// images\go!.bmp       the go light: a green lamp on a dark panel, 32 x 32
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
