// The on-screen display: its load per stage and screen size, the geometry of its elements, the
// values prepared for each view once a frame, and the composition of a view. The instrument
// clusters are in osd_cluster.cpp, the progress bar, icons, meter and race texts in
// osd_progress.cpp.
#include "game/hud/osd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/common/dk_heap.h"
#include "engine/common/dk_text.h"
#include "engine/include/dk_entries.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_font.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_pblit.h"
#include "game/data/frontshared.h"
#include "game/data/gamedata.h"
#include "game/hud/catseye.h"
#include "game/hud/osd_internal.h"
#include "game/hud/rivals.h"
#include "game/race/attract.h"
#include "game/race/cameras.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/netplay.h"
#include "game/race/replay.h"
#include "game/race/splttime.h"
#include "game/race/superspecial.h"
#include "game/vehicle/carmodel.h"

// Set only from outside this file; an atomic, so other threads can read and write it without the
// display's lock.
std::atomic<BOOL> gboRaceFinished{FALSE};
DK_TEXTURE* gpOsdCountdownTexture = nullptr;
DK_TEXTURE* gpOsdGoTexture = nullptr;
DK_TEXTURE* gpOsdWhiteTexture = nullptr;
// The progress bar's length: Osd_Load sets 250 for a Classic view and 300 for a Modern one. With
// two views, the last view loaded decides.
int32_t gnOsdBarLength = 300;

namespace osd
{
// Indexed by the kImg image numbers. Each slot stays null when its file is missing, and Blit then
// skips the draw.
DK_TEXTURE* gapCommon[kCommonImages] = {};
// Indexed by CommonRect. ForgetLoads resets it to the authored 640x480 values, then LoadCommon and
// LoadClassicLayout write the overrides for the screen width.
DK_RECT gaRect[kCommonRects] = {};
DK_TEXTURE* gpModernTexture = nullptr;
// A copy of one row of kModernPairs, chosen by the width class when the Modern layout loads.
RectPair gaModernPair[OSD_MODERN_PAIRS] = {};
DK_TEXTURE* gapClassicPanel[3] = {};
RectPair gaClassicPair[kClassicPairs] = {};
DK_TEXTURE* gapWheel[OSD_WHEEL_IMAGES] = {};
DK_TEXTURE* gpArrowTexture = nullptr;
DK_FONT* gpOptionFont = nullptr;
DK_FONT* gpPlaceFont = nullptr;
DK_FONT* gpNumbersFont = nullptr;
DK_FONT* gpClassicFont = nullptr;
} // namespace osd

using namespace osd;

namespace
{

// ---- Tables ----

constexpr const char* kNoTrack = "NO TRACK";

// The common images' names, the low (320x240) and High size classes.
constexpr const char* kCommonNames[2][kCommonImages] = {
    {"hbar",    "tlc",     "curve", "verbar",   "pbartop", "redspot", "white",     "hbarend",
     "greybar", "redarra", "arlo",  "korvnsak", "hald",    "sanryu",  "lumier",    "pika",
     "mirela",  "mk2",     "kv220", "pela",     "brank",   "oriban",  "greenspot", "red",
     "green",   "blue",    "black", "hbarend2", "grey",    "grey2",   "alcyna",    "mr4"},
    {"hbar",    "tlc",     "curve", "vbar",     "pbartop", "redspot", "white",     "hbarend",
     "greybar", "redarra", "arlo",  "korvnsak", "hald",    "sanryu",  "lumier",    "pika",
     "mirela",  "mk2",     "kv220", "pela",     "brank",   "oriban",  "greenspot", "red",
     "green",   "blue",    "black", "hbarend2", "grey",    "grey2",   "alcyna",    "mr4"}};
// Only a 320-wide screen uses the first (low) folder; every other width uses the second.
constexpr const char* kCommonFolder[2] = {"images\\osdnew\\low\\common\\",
                                          "images\\osdnew\\High\\common\\"};

// Each common image's size, the part its elements draw: the bars and their ends 4 x 4, the curve
// 16 x 16, the cap 16 x 4, the markers 32 x 32, the patches 1 x 1, the logos 64 x 16.
struct ImageSize
{
    // In the image's own pixels: the source rectangle CommonSource gives the blit.
    int16_t w, h;
};
// Same order as kCommonNames, so image i's size is entry i.
constexpr ImageSize kCommonSize[kCommonImages] = {
    {4, 4},   {4, 4},   {16, 16}, {4, 4},   {16, 4},  {32, 32}, {1, 1},   {4, 4},
    {4, 4},   {16, 16}, {64, 16}, {64, 16}, {64, 16}, {64, 16}, {64, 16}, {64, 16},
    {64, 16}, {64, 16}, {64, 16}, {64, 16}, {64, 16}, {64, 16}, {32, 32}, {1, 1},
    {1, 1},   {1, 1},   {1, 1},   {4, 4},   {1, 1},   {1, 1},   {64, 16}, {64, 16}};

// The make logos by car type.
constexpr int kLogoByCarType[14] = {21, 19, 20, 10, 18, 17, 11, 15, 16, 13, 12, 14, 31, 30};

// The Classic drum's images: the needle, then the numerals 1 to 21; above 320x240 the last six
// numerals still come from the Low folder.
constexpr const char* kWheelNames[OSD_WHEEL_IMAGES] = {
    "needle",   "clswhl01", "clswhl02", "clswhl03", "clswhl04", "clswhl05", "clswhl06", "clswhl07",
    "clswhl08", "clswhl09", "clswhl10", "clswhl11", "clswhl12", "clswhl13", "clswhl14", "clswhl15",
    "clswhl16", "clswhl17", "clswhl18", "clswhl19", "clswhl20", "clswhl21"};
// Wheel images from this index to the last (indices 16 to 21, six of the 22) load from the Low
// folder whatever the width.
constexpr int kFirstLowWheel = 16;
constexpr const char* kLowClassic = "images\\osdnew\\Low\\classic\\";
constexpr const char* kHighClassic = "images\\osdnew\\High\\classic\\";

// Narrows each value to int16_t, the width of DK_RECT's fields, so every table below must stay
// inside that range.
constexpr DK_RECT R(int x, int y, int w, int h)
{
    return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
            static_cast<int16_t>(h)};
}

// The common elements' rectangles as authored for 640x480.
constexpr DK_RECT kAuthoredRect[kCommonRects] = {
    R(16, 11, 122, 4),   // panel top
    R(15, 91, 123, 4),   // panel bottom
    R(28, 469, 124, 4),  // bottom line
    R(468, 469, 20, 4),  // right foot
    R(15, 167, 123, 4),  // network panel bottom
    R(12, 11, 4, 4),     // corner
    R(12, 457, 16, 16),  // bottom curve
    R(12, 15, 4, 442),   // left edge
    R(618, 15, 4, 302),  // progress bar left
    R(630, 15, 4, 340),  // progress bar right
    R(618, 15, 4, 302),  // Classic bar left
    R(630, 15, 4, 340),  // Classic bar right
    R(618, 11, 16, 4),   // progress bar cap
    R(610, 300, 32, 32), // marker
    R(621, 14, 10, 326), // bar fill
    R(464, 469, 4, 4),   // foot end
    R(138, 11, 4, 4),    // top bar end
    R(138, 91, 4, 4),    // bottom bar end
    R(152, 469, 4, 4),   // bottom line end
    R(138, 167, 4, 4),   // network panel bottom end
};

// The rectangles each screen width writes over the authored ones, in 640x480 terms except the
// cap and the curve at 320 (drawn unscaled there). Width classes: 320, 512, 640 (and any other),
// 800.
struct RectOverride
{
    // Which gaRect slot the row replaces.
    CommonRect nRect;
    // Indexed by CommonClass: 0 for 320, 1 for 512, 3 for 800, and 2 for 640 or any other width.
    DK_RECT aByWidth[4];
};
// LoadCommon copies each row's entry for the width class into gaRect. Rectangles not listed here
// keep their authored values.
constexpr RectOverride kOverrides[] = {
    {kRectBarCap, {R(309, 6, 7, 1), R(618, 14, 17, 4), R(618, 11, 16, 4), R(618, 11, 16, 4)}},
    {kRectBarRight,
     {R(630, 15, 3, 302), R(631, 17, 4, 299), R(630, 15, 4, 302), R(630, 15, 4, 302)}},
    {kRectBarLeft,
     {R(618, 15, 3, 302), R(618, 17, 4, 299), R(618, 15, 4, 302), R(618, 15, 4, 302)}},
    {kRectRightFoot,
     {R(470, 470, 20, 3), R(468, 468, 20, 4), R(468, 469, 20, 4), R(475, 467, 16, 6)}},
    {kRectFootEnd, {R(466, 470, 4, 3), R(468, 468, 4, 4), R(468, 469, 4, 4), R(471, 467, 4, 6)}},
    {kRectPanelTop, {R(16, 12, 123, 2), R(16, 12, 122, 4), R(16, 11, 122, 4), R(16, 11, 125, 4)}},
    {kRectPanelBottom,
     {R(17, 93, 123, 3), R(14, 89, 123, 4), R(15, 91, 123, 4), R(15, 91, 127, 4)}},
    {kRectTopBarEnd, {R(136, 13, 4, 3), R(137, 12, 5, 4), R(138, 11, 4, 4), R(138, 11, 4, 0)}},
    {kRectBottomBarEnd, {R(137, 93, 4, 2), R(137, 89, 5, 4), R(138, 91, 4, 4), R(138, 91, 4, 0)}},
    {kRectCorner, {R(14, 13, 4, 3), R(12, 12, 4, 4), R(12, 11, 4, 4), R(12, 11, 4, 4)}},
    {kRectBottomCurve,
     {R(7, 220, 16, 16), R(12, 457, 16, 16), R(12, 457, 16, 16), R(12, 456, 16, 16)}},
    {kRectBottomLine,
     {R(27, 470, 124, 3), R(27, 468, 124, 4), R(28, 469, 124, 4), R(28, 468, 124, 4)}},
    {kRectLeftEdge, {R(14, 12, 3, 448), R(12, 15, 4, 442), R(12, 15, 4, 442), R(12, 15, 4, 442)}},
    {kRectBottomLineEnd,
     {R(150, 470, 4, 3), R(150, 468, 4, 4), R(152, 469, 4, 4), R(152, 468, 4, 4)}},
};

// The Classic layout's own progress bars, by the Classic width classes (320, 512, 640, 800 and
// any other).
constexpr DK_RECT kClassicBarRight[4] = {R(631, 14, 2, 250), R(630, 14, 4, 247), R(630, 15, 4, 243),
                                         R(631, 15, 3, 250)};
// Indexed by ClassicClass, not CommonClass: a 1024-wide screen takes the 640 row in kOverrides but
// the last row here.
constexpr DK_RECT kClassicBarLeft[4] = {R(618, 15, 2, 258), R(618, 14, 4, 259), R(618, 14, 4, 259),
                                        R(619, 15, 3, 258)};

// The Modern cluster's pairs by width class (320, 512, 640 and any other, 800): the backplate,
// the side strip, the mph and km/h labels, the rev segments 1 to 15.
constexpr RectPair P(DK_RECT s, DK_RECT d)
{
    // A source rectangle in the layout's texture and the destination on the screen, in screen
    // pixels of that size class.
    return {s, d};
}
// Rows are indexed by CommonClass, as kModernTextures is, so each row's source rectangles belong
// to the texture of the same index.
constexpr RectPair kModernPairs[4][OSD_MODERN_PAIRS] = {
    {P(R(18, 66, 72, 36), R(245, 201, 72, 36)), P(R(67, 23, 23, 43), R(294, 158, 23, 43)),
     P(R(50, 4, 13, 6), R(260, 220, 13, 6)), P(R(51, 17, 12, 6), R(260, 220, 12, 6)),
     P(R(0, 61, 7, 3), R(246, 232, 7, 3)), P(R(22, 0, 8, 4), R(250, 229, 8, 4)),
     P(R(31, 0, 9, 5), R(255, 228, 9, 5)), P(R(64, 0, 11, 6), R(263, 228, 11, 6)),
     P(R(76, 0, 12, 7), R(274, 228, 12, 7)), P(R(89, 0, 13, 8), R(286, 225, 13, 8)),
     P(R(103, 0, 17, 10), R(293, 222, 17, 10)), P(R(22, 6, 20, 11), R(295, 216, 20, 11)),
     P(R(0, 8, 20, 10), R(295, 211, 20, 10)), P(R(64, 8, 20, 9), R(295, 205, 20, 9)),
     P(R(85, 11, 20, 8), R(295, 200, 20, 8)), P(R(106, 11, 20, 7), R(295, 195, 20, 7)),
     P(R(21, 18, 20, 6), R(295, 189, 20, 6)), P(R(0, 19, 20, 6), R(295, 184, 20, 6)),
     P(R(1, 1, 20, 6), R(295, 178, 20, 6))},
    {P(R(136, 69, 117, 57), R(390, 320, 117, 57)), P(R(216, 1, 37, 68), R(470, 252, 37, 68)),
     P(R(31, 23, 14, 6), R(417, 349, 14, 6)), P(R(60, 23, 13, 6), R(417, 349, 13, 6)),
     P(R(2, 119, 10, 5), R(393, 370, 10, 5)), P(R(0, 0, 13, 6), R(399, 365, 13, 6)),
     P(R(14, 0, 14, 8), R(407, 364, 14, 8)), P(R(29, 0, 18, 10), R(419, 364, 18, 10)),
     P(R(48, 0, 19, 11), R(437, 364, 19, 11)), P(R(68, 0, 21, 13), R(456, 360, 21, 13)),
     P(R(90, 0, 27, 16), R(467, 353, 27, 16)), P(R(118, 0, 33, 18), R(471, 345, 33, 18)),
     P(R(152, 0, 33, 16), R(472, 336, 33, 16)), P(R(74, 17, 33, 14), R(472, 327, 33, 14)),
     P(R(152, 17, 33, 13), R(472, 318, 33, 13)), P(R(0, 11, 33, 11), R(472, 310, 33, 11)),
     P(R(34, 12, 33, 10), R(472, 301, 33, 10)), P(R(108, 19, 33, 10), R(472, 293, 33, 10)),
     P(R(97, 60, 33, 9), R(472, 286, 33, 9))},
    {P(R(35, 127, 147, 71), R(487, 402, 147, 71)), P(R(135, 41, 47, 87), R(587, 316, 47, 87)),
     P(R(111, 20, 18, 9), R(521, 440, 18, 9)), P(R(148, 20, 17, 8), R(521, 440, 17, 8)),
     P(R(3, 119, 14, 6), R(492, 464, 14, 6)), P(R(50, 108, 16, 8), R(498, 459, 16, 8)),
     P(R(50, 96, 18, 10), R(508, 457, 18, 10)), P(R(50, 82, 22, 12), R(523, 457, 22, 12)),
     P(R(50, 66, 24, 14), R(546, 457, 24, 14)), P(R(50, 48, 26, 16), R(570, 452, 26, 16)),
     P(R(50, 26, 34, 20), R(584, 444, 34, 20)), P(R(50, 2, 41, 22), R(589, 433, 41, 22)),
     P(R(3, 92, 41, 20), R(590, 422, 41, 20)), P(R(3, 73, 41, 18), R(590, 411, 41, 18)),
     P(R(3, 56, 41, 16), R(590, 400, 41, 16)), P(R(3, 41, 41, 14), R(590, 389, 41, 14)),
     P(R(3, 27, 41, 13), R(590, 378, 41, 13)), P(R(3, 14, 41, 12), R(590, 368, 41, 12)),
     P(R(3, 2, 41, 11), R(590, 357, 41, 11))},
    {P(R(2, 111, 181, 87), R(611, 502, 181, 87)), P(R(125, 3, 58, 109), R(734, 394, 58, 109)),
     P(R(208, 12, 35, 17), R(648, 549, 35, 17)), P(R(208, 31, 35, 17), R(648, 549, 35, 17)),
     P(R(3, 101, 17, 7), R(615, 579, 17, 7)), P(R(0, 0, 20, 10), R(625, 572, 20, 10)),
     P(R(21, 0, 22, 12), R(637, 570, 22, 12)), P(R(44, 0, 27, 15), R(655, 570, 27, 15)),
     P(R(72, 0, 30, 17), R(684, 570, 30, 17)), P(R(0, 13, 32, 20), R(713, 564, 32, 20)),
     P(R(33, 18, 42, 25), R(730, 554, 42, 25)), P(R(0, 44, 50, 27), R(737, 540, 50, 27)),
     P(R(51, 44, 50, 25), R(738, 527, 50, 25)), P(R(51, 70, 50, 22), R(738, 513, 50, 22)),
     P(R(0, 72, 50, 20), R(738, 500, 50, 20)), P(R(184, 76, 50, 17), R(738, 486, 50, 17)),
     P(R(21, 93, 50, 16), R(738, 472, 50, 16)), P(R(72, 93, 50, 15), R(738, 460, 50, 15)),
     P(R(200, 62, 51, 13), R(738, 445, 51, 13))}};
constexpr const char* kModernTextures[4] = {
    "images\\osdnew\\revs\\320x240.bmp", "images\\osdnew\\revs\\512x384.bmp",
    "images\\osdnew\\revs\\640x480.bmp", "images\\osdnew\\revs\\800x600.bmp"};

// The Classic cluster's pairs by the Classic width classes: panels a, b, c and c's second part.
constexpr RectPair kClassicPairs[4][kClassicPairs] = {
    {P(R(21, 2, 79, 30), R(184, 206, 79, 30)), P(R(5, 0, 54, 64), R(263, 172, 54, 64)),
     P(R(1, 24, 29, 40), R(288, 132, 29, 40)), P(R(4, 0, 25, 24), R(290, 155, 25, 24))},
    {P(R(2, 3, 124, 49), R(296, 330, 124, 49)), P(R(3, 0, 87, 128), R(420, 251, 87, 128)),
     P(R(13, 48, 39, 43), R(468, 208, 39, 43)), P(R(10, 7, 42, 39), R(462, 247, 42, 39))},
    {P(R(1, 1, 256, 64), R(374, 412, 256, 64)), P(R(2, 5, 5, 212), R(629, 252, 5, 212)),
     P(R(3, 1, 104, 148), R(525, 264, 104, 148)), P(R(36, 164, 52, 47), R(578, 310, 52, 47))},
    {P(R(7, 19, 197, 75), R(461, 513, 197, 75)), P(R(0, 0, 125, 128), R(666, 329, 125, 128)),
     P(R(71, 8, 133, 131), R(658, 457, 133, 131)), P(R(5, 36, 63, 61), R(724, 386, 63, 61))}};
// Indexed by ClassicClass. These build the Classic panel files' names, for example "512x384a.bmp"
// to "512x384c.bmp" on a 512-wide screen.
constexpr const char* kSizeNames[4] = {"320x240", "512x384", "640x480", "800x600"};

// The rally messages under the stage's intro, by country (and stage for two of them), stored
// scrambled as the program's other lines are: each byte XOR 0x6B.
constexpr uint8_t kScrambleKey = 0x6B;
// Room for 23 characters and a terminating zero.
constexpr int kMessageSize = 24;
struct StoredLine
{
    char a[kMessageSize];
};
// consteval: every message is scrambled while compiling, so the binary holds only the scrambled
// bytes.
consteval StoredLine Scramble(const char* psz)
{
    // Zero-filled, so the bytes after the text stay zero and are not XORed.
    StoredLine line{};
    int i = 0;
    for (; psz[i] != '\0'; ++i)
        line.a[i] = static_cast<char>(psz[i] ^ kScrambleKey);
    // Too long a line fails to compile here rather than being cut short.
    if (i >= kMessageSize)
        throw "rally message too long";
    return line;
}
// Indexed by the message number RallyMessage picks from the stage selection byte.
constexpr StoredLine kRallyMessages[10] = {
    Scramble("MIND THE RIVER FORD"),   Scramble("FAST GRAVEL AHEAD"),
    Scramble("TIGHT FOREST ROADS"),    Scramble("LOOSE STONES ON CRESTS"),
    Scramble("SNOW ON THE HIGH PASS"), Scramble("ICE IN THE SHADOWS"),
    Scramble("COLD AND SLIPPERY"),     Scramble("DUST HIDES THE BENDS"),
    Scramble("NARROW TARMAC LANES"),   Scramble("GOOD LUCK OUT THERE")};

// Language texts.
constexpr int kTextIntro = 299;
// The place texts follow each other: place p (0-based) prints text 195 + p.
constexpr int kTextFirstPlace = 195;
// The texts' colours: the standard white and yellow.
constexpr uint8_t kYellow[4] = {255, 255, 0, 255};
constexpr uint8_t kGreenFlash[4] = {0, 255, 0, 255};
constexpr uint8_t kRedFlash[4] = {255, 0, 0, 255};
// The place text's colours keep 128 as their fourth byte, where the flash colours have 255.
constexpr uint8_t kGreenPlace[4] = {0, 255, 0, 128};
constexpr uint8_t kRedPlace[4] = {255, 0, 0, 128};
// The frames a place-change flash lasts: the badge starts at three times its size and shrinks back
// over this many frames.
constexpr int kFlashFrames = 15;
// The standings rows' text heights (16.16 of the screen height) and columns.
constexpr int32_t kRowTextY[OSD_NETWORK_PLACES] = {2294,  4915,  7537,  10158,
                                                   12780, 15401, 18022, 20644};
// 1835 / 65536 is about 0.028 of the screen width; at 640 wide that is pixel 17.
constexpr int32_t kPlaceTextX = 1835; // 0.028
// In 640x480 units. Row j starts at y = 15 + 19j, so row 2 starts at 53.
constexpr int kRowHeight = 19;

// ---- State ----

char gszOsdTrackName[DK_HD_PATH_SIZE] = "NO TRACK";
// Only flipped by Osd_ToggleAltDisplay.
BOOL gboOsdAltDisplay = FALSE;
BOOL gboDebugTextOn = FALSE;
char gaszDebugLine[OSD_DEBUG_LINES][OSD_DEBUG_TEXT_SIZE];
// While set, LoadFile appends every name it is asked for, even names of missing files. It is not
// owned here.
std::vector<std::string>* gpLoadRecord = nullptr;
// Set once a layout's images are loaded, so a second view of the same layout does not load them
// again. ForgetLoads clears both flags.
bool gboClassicLoaded = false;
bool gboModernLoaded = false;
// Each remote slot's 1-based place, written only by view 0's PrepareNetwork. 0 means no place.
int ganNetworkPlace[NETPLAY_REMOTE_SLOTS] = {};

// Per view, from frame to frame: the place last seen by the standings flash and by the
// split-screen place text, the flash counter with its patch and colour, the place text's colour.
struct ViewFrameState
{
    // Both place fields start at OSD_NO_PLACE, so the first place a view reports counts as a
    // change.
    int nFlashPlace;
    int nTextPlace;
    // Frames left of the badge flash, counted down once per drawn frame by DrawStandingRows.
    int nFlash;
    int nHighlightImage;
    uint8_t aHighlight[4];
    uint8_t aPlaceColour[4];
};
// Kept across frames, unlike gDispFrame's per-frame view states, which Osd_PrepareView rebuilds.
ViewFrameState gaFrame[OSD_VIEWS];

// Puts every view back to "no place seen" with green colours. The next place reported therefore
// starts a flash and sets the text colour.
void ResetFrameState()
{
    for (ViewFrameState& f : gaFrame)
    {
        f = {};
        f.nFlashPlace = f.nTextPlace = OSD_NO_PLACE;
        f.nHighlightImage = kImgGreen;
        std::memcpy(f.aHighlight, kGreenFlash, 4);
        std::memcpy(f.aPlaceColour, kGreenPlace, 4);
    }
}

// ---- Loading ----

void* LoadFile(const char* pszName, uint32_t* puSize)
{
    // Every name is noted before the existence check, so the tests see the full list of requests,
    // found or not.
    if (gpLoadRecord != nullptr)
        gpLoadRecord->push_back(pszName);
    // A missing file leaves its handle empty without a word.
    *puSize = 0;
    if (!DkFileExists(pszName, DKLF_CD))
        return nullptr;
    // The caller owns the returned buffer and must free it with DkHeapFree.
    void* pData = DkMallocLoadFile(pszName, DKLF_CD);
    *puSize = pData != nullptr ? DkGetLastFileSize() : 0;
    return pData;
}

// The loaded file is freed once the texture exists. A missing or unreadable file gives null.
DK_TEXTURE* LoadTexture(const char* pszName)
{
    uint32_t uSize = 0;
    void* pData = LoadFile(pszName, &uSize);
    if (pData == nullptr)
        return nullptr;
    DK_TEXTURE* pTexture = DkImageToTexture(pData, uSize, ITT_BMP);
    DkHeapFree(pData);
    if (pTexture != nullptr)
        NoteTextureLoaded(pTexture);
    return pTexture;
}

// As LoadTexture: the file's bytes are freed once DkCreateFont has built the font.
DK_FONT* LoadFont(const char* pszName)
{
    uint32_t uSize = 0;
    void* pData = LoadFile(pszName, &uSize);
    if (pData == nullptr)
        return nullptr;
    DK_FONT* pFont = DkCreateFont(pData, uSize, 0);
    DkHeapFree(pData);
    return pFont;
}

DK_FONT* LoadSizedFont(const char* pszSize, const char* pszFile)
{
    char szPath[64];
    std::snprintf(szPath, sizeof szPath, "fonts\\%s\\%s", pszSize, pszFile);
    return LoadFont(szPath);
}

// Width classes: the common overrides' (320, 512, 640 and any other, 800), the Classic
// layout's (320, 512, 640, 800 and any other), and the fonts' that have no 800x600 file.
int CommonClass(int nWidth)
{
    // For example 1024 gives 2, the 640 class.
    return nWidth == 320 ? 0 : nWidth == 512 ? 1 : nWidth == 800 ? 3 : 2;
}
int ClassicClass(int nWidth)
{
    // Differs from CommonClass: any width other than 320, 512 or 640 gives 3, so 1024 uses the
    // 800x600 Classic tables.
    return nWidth == 320 ? 0 : nWidth == 512 ? 1 : nWidth == 640 ? 2 : 3;
}
const char* SmallFontSize(int nWidth)
{
    // 800 and any other width fall back to the 640x480 fonts, which have no 800x600 file.
    return nWidth == 320 ? "320x240" : nWidth == 512 ? "512x384" : "640x480";
}

// Loads the Modern cluster's texture and numbers font and copies its rectangle pairs for this
// width.
void LoadModernLayout(int nWidth)
{
    const int nClass = CommonClass(nWidth);
    gpModernTexture = LoadTexture(kModernTextures[nClass]);
    std::copy(std::begin(kModernPairs[nClass]), std::end(kModernPairs[nClass]), gaModernPair);
    gpNumbersFont = LoadSizedFont(SmallFontSize(nWidth), "numbers.fon");
    gboModernLoaded = true;
}

// Loads the three Classic panels (files a, b and c), the 22 drum images and the Classic font, and
// sets the Classic bars' rectangles for this width.
void LoadClassicLayout(int nWidth)
{
    DkLog("InitClassicSpecific");
    const int nClass = ClassicClass(nWidth);
    char szPath[64];
    for (int i = 0; i < 3; ++i)
    {
        std::snprintf(szPath, sizeof szPath, "images\\osdnew\\revs\\classic\\%s%c.bmp",
                      kSizeNames[nClass], 'a' + i);
        gapClassicPanel[i] = LoadTexture(szPath);
    }
    std::copy(std::begin(kClassicPairs[nClass]), std::end(kClassicPairs[nClass]), gaClassicPair);
    gaRect[kRectClassicBarRight] = kClassicBarRight[nClass];
    gaRect[kRectClassicBarLeft] = kClassicBarLeft[nClass];
    // At 320 every wheel image comes from the Low folder. Above it, only images before
    // kFirstLowWheel come from High.
    const bool boLow = nWidth == 320;
    for (int i = 0; i < OSD_WHEEL_IMAGES; ++i)
    {
        const char* pszFolder = boLow || i >= kFirstLowWheel ? kLowClassic : kHighClassic;
        std::snprintf(szPath, sizeof szPath, "%s%s.bmp", pszFolder, kWheelNames[i]);
        gapWheel[i] = LoadTexture(szPath);
    }
    gpClassicFont = LoadSizedFont(SmallFontSize(nWidth), "classic.fon");
    gboClassicLoaded = true;
}

// Must run after ForgetLoads: it writes only the overridden rectangles and relies on the rest
// being back at their authored values.
void LoadCommon(int nWidth)
{
    const int nSizeClass = nWidth == 320 ? 0 : 1;
    char szPath[64];
    for (int i = 0; i < kCommonImages; ++i)
    {
        std::snprintf(szPath, sizeof szPath, "%s%s.bmp", kCommonFolder[nSizeClass],
                      kCommonNames[nSizeClass][i]);
        gapCommon[i] = LoadTexture(szPath);
    }
    // The white patch is also published under its global name for code outside the on-screen
    // display.
    gpOsdWhiteTexture = gapCommon[kImgWhite];
    const int nClass = CommonClass(nWidth);
    for (const RectOverride& o : kOverrides)
        gaRect[o.nRect] = o.aByWidth[nClass];
    gpPlaceFont = LoadSizedFont(SmallFontSize(nWidth), "placenum.fon");
}

// Every handle of the last load dropped: a file missing now leaves its handle empty rather than
// pointing into a heap that went with the last stage.
void ForgetLoads()
{
    // Only the handles are cleared. Nothing here frees them.
    std::fill(std::begin(gapCommon), std::end(gapCommon), nullptr);
    std::fill(std::begin(gapClassicPanel), std::end(gapClassicPanel), nullptr);
    std::fill(std::begin(gapWheel), std::end(gapWheel), nullptr);
    gpModernTexture = gpArrowTexture = nullptr;
    gpOsdCountdownTexture = gpOsdGoTexture = gpOsdWhiteTexture = nullptr;
    gpOptionFont = gpPlaceFont = gpNumbersFont = gpClassicFont = nullptr;
    // Back to the authored rectangles, so a previous width's overrides, and the network panel's
    // moved bottom, do not carry over.
    std::copy(std::begin(kAuthoredRect), std::end(kAuthoredRect), gaRect);
    // Clearing the flags makes the next load fetch each layout afresh.
    gboClassicLoaded = gboModernLoaded = false;
}

// ---- Preparing a view ----

int32_t Fraction(int32_t nHead)
{
    // With no cat's eyes in the chain there is nothing to divide by, so progress is 0.
    if (gnNumCatsEyes <= 0)
        return 0;
    // A head beyond the chain (a remote player's, from the network) is the finish.
    return std::clamp(FfDiv(std::max(nHead, 0), gnNumCatsEyes), 0, kOne);
}

// A player with no laps left counts as done: Osd_PrepareView then shows their progress as full.
bool PlayerActive(int nPlayer)
{
    return CatsEye_GetLapsLeft(nPlayer) > 0;
}

// Empties all rows to OSD_NO_DRIVER with no highlight and no window. DrawStandingRows then shows
// only plain grey rows.
void ClearStandings(OsdViewState& v)
{
    for (int j = 0; j < OSD_STANDING_ROWS; ++j)
    {
        v.rowDriver[j] = OSD_NO_DRIVER;
        v.rowIsHuman[j] = FALSE;
        v.rowName[j][0] = '\0';
        v.window[j] = 0;
    }
    v.highlight = 0;
    v.boWindowSet = FALSE;
}

// Builds the four-row window around the view's place and fills it from the split table's row for
// the current split.
void PrepareStandings(OsdViewState& v, int nView)
{
    v.place = Rivals_GetPlace(nView);
    const int32_t nSplit = CatsEye_GetSplitIndex(nView);
    // Without a split, a table, or a split row inside the table, only the place is set and the
    // rows stay empty.
    if (nSplit < 0 || gpSplitTable == nullptr || nSplit >= gnSplitTableRows)
        return;
    const int p = v.place;
    // n is the number of entrants shown: half the rivals on difficulty 0, all of them otherwise.
    int n = GameData_GetDifficulty() == 0 ? RIVAL_ENTRIES / 2 : RIVAL_ENTRIES;
    // In an alternating game, one entry fewer while player 0 drives.
    if (IsAlternatingGame() && gnCurrentPlayer == 0)
        --n;
    if (p < 0 || p >= n)
        return;
    // The window starts one row above the player and is pinned at either end. With n = 8: place 0
    // shows 0 to 3; place 5 shows 4 to 7 with the highlight on row 1; place 7 shows 4 to 7 with
    // the highlight on row 3.
    int nFirst;
    if (p == 0)
        nFirst = 0;
    else if (p >= n - 2)
        nFirst = n - 4;
    else
        nFirst = p - 1;
    // Keeps the window from starting below 0 when n is under 4.
    nFirst = std::max(nFirst, 0);
    for (int j = 0; j < OSD_STANDING_ROWS; ++j)
        v.window[j] = static_cast<uint8_t>(nFirst + j);
    v.highlight = static_cast<uint8_t>(std::clamp(p - nFirst, 0, OSD_STANDING_ROWS - 1));
    v.boWindowSet = TRUE;
    // Split 0 has a window but no times yet, so the rows stay empty and DrawStandingRows draws
    // them blank.
    if (nSplit <= 0)
        return;
    // The split table holds RIVAL_ENTRIES entries per split, in place order.
    const SplitTableEntry* pRow = &gpSplitTable[nSplit * RIVAL_ENTRIES];
    for (int j = 0; j < OSD_STANDING_ROWS; ++j)
    {
        if (v.window[j] >= RIVAL_ENTRIES)
            continue;
        const SplitTableEntry& e = pRow[v.window[j]];
        // An id no driver has shows as an empty row.
        v.rowDriver[j] =
            static_cast<uint8_t>(e.id >= 0 && e.id < OSD_NO_DRIVER ? e.id : OSD_NO_DRIVER);
        // A human row copies the name of player 1 when the entry says so, otherwise player 0's.
        v.rowIsHuman[j] = e.player != SPLIT_PLAYER_RIVAL ? TRUE : FALSE;
        if (v.rowIsHuman[j])
            GameData_CopyPlayerName(GameData_GetPlayerInfo(e.player == 1 ? 1 : 0), v.rowName[j]);
    }
}

// Within a player record: the initials' three characters and their NUL.
constexpr int kInitialsAt = static_cast<int>(offsetof(PlayerInfo, szInitials));

// A player who never typed a name in the name entry (one keeping the default name) has no
// initials: the name's own stand in, its first three characters when it is one word (as the
// entry keeps them), else the first letter of each word ("PLAYER 2" gives "P2").
void InitialsOfName(const uint8_t* pInfo, char (&szInitials)[5])
{
    // One byte more than the stored name, for its terminator.
    char szName[PLAYER_NAME_SIZE + 1];
    GameData_CopyPlayerName(pInfo, szName);
    if (std::strchr(szName, ' ') == nullptr)
    {
        // One word: its first three characters, or fewer if it is shorter ("ACE" or "ALEXA" gives
        // "ACE").
        std::snprintf(szInitials, sizeof szInitials, "%.3s", szName);
        return;
    }
    int n = 0;
    // A letter counts when it starts the name or follows a space, and no more than three are
    // taken: "RED FOX ONE TWO" gives "RFO".
    for (int i = 0; szName[i] != '\0' && n < 3; ++i)
        if (szName[i] != ' ' && (i == 0 || szName[i - 1] == ' '))
            szInitials[n++] = szName[i];
    szInitials[n] = '\0';
}

// Orders the local player and the racing remote players into places and fills the network rows:
// order, car type and initials.
void PrepareNetwork(OsdViewState& v, int nView)
{
    v.nNetPlaces = 0;
    // The places read elsewhere (the name tags) are those of the local player's view; a network
    // game has that view only, and the second one's order (from a car nobody drives) is no one's.
    const bool boLocalView = nView == 0;
    if (boLocalView)
        std::fill(std::begin(ganNetworkPlace), std::end(ganNetworkPlace), 0);
    for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
    {
        // Remote progress is full once that car has finished. Otherwise it is its head's fraction
        // of the chain.
        v.aboRemoteRacing[s] = GameData_IsRemotePlayerActive(s);
        v.aRemoteProgress[s] =
            gaNetRemoteCar[s].boFinished ? kOne : Fraction(gaNetRemoteCar[s].nHead);
    }
    // Place by place, the player not yet placed with the most cat's eyes passed; as many, the
    // earlier last split time. The local player is the first candidate.
    const int nOthers = std::clamp<int>(gnNetRaceState, 0, NETPLAY_REMOTE_SLOTS);
    v.nNetOthers = nOthers;
    bool aboPlaced[1 + NETPLAY_REMOTE_SLOTS] = {};
    // Places 0 to nOthers, one more than the others so the local player has a place too, capped at
    // the rows that fit.
    for (int r = 0; r <= nOthers && r < OSD_NETWORK_PLACES; ++r)
    {
        int nBest = -1;
        int32_t nBestHead = -1;
        uint32_t uBestTime = 0;
        // The local player is always a candidate until placed, with this view's head and the last
        // split time.
        if (!aboPlaced[0])
        {
            nBest = 0;
            nBestHead = gaCatsEyeHead[nView];
            uBestTime = static_cast<uint32_t>(gnLastSplitTime);
        }
        for (int s = 0; s < NETPLAY_REMOTE_SLOTS; ++s)
        {
            if (aboPlaced[1 + s] || !v.aboRemoteRacing[s])
                continue;
            const NetRemoteCar& car = gaNetRemoteCar[s];
            // A remote player wins with a higher head, or with an equal head and an earlier split
            // time. Example: heads 40, 52 and 52 with times 900 and 880 for the two 52s give the
            // 880 player first place.
            if (nBest < 0 || car.nHead > nBestHead ||
                (car.nHead == nBestHead && car.uLastSplitTime < uBestTime))
            {
                nBest = 1 + s;
                nBestHead = car.nHead;
                uBestTime = car.uLastSplitTime;
            }
        }
        // Nobody left, which happens when racing players number fewer than nOthers: the row falls
        // back to the local player.
        if (nBest < 0)
            nBest = 0;
        aboPlaced[nBest] = true;
        v.aNetOrder[r] = static_cast<uint8_t>(nBest);
        const uint8_t* pInfo =
            nBest == 0 ? GameData_GetPlayerInfo(0) : GameData_GetRemotePlayer(nBest - 1);
        v.aNetCarType[r] = static_cast<uint8_t>(pInfo[PI_CAR_TYPE] & 0x0F);
        // Copies the record's three initials and their terminator, then forces a terminator at the
        // fifth byte.
        std::memcpy(v.aszNetInitials[r], pInfo + kInitialsAt, 4);
        v.aszNetInitials[r][4] = '\0';
        // An empty first initial means none were typed, so initials come from the name.
        if (v.aszNetInitials[r][0] == '\0')
            InitialsOfName(pInfo, v.aszNetInitials[r]);
        // Stored 1-based, so place 0 in this loop is saved as 1.
        if (nBest > 0 && boLocalView)
            ganNetworkPlace[nBest - 1] = r + 1;
        v.nNetPlaces = r + 1;
    }
}

// ---- Drawing a view ----

const char* RallyMessage(uint8_t uSelection)
{
    // The selection byte holds the country in its low four bits and the stage in its high four
    // bits.
    const int nCountry = uSelection & 0x0F;
    const int nStage = uSelection >> 4;
    int nMessage;
    switch (nCountry)
    {
        case 0:
            // Example: selection 0x30 is country 0, stage 3, giving message 0; any other stage of
            // country 0 gives message 1.
            nMessage = nStage == 3 ? 0 : 1;
            break;
        case 1:
            nMessage = 2;
            break;
        case 2:
            nMessage = 3;
            break;
        case 3:
            // Country 3 has a message for stage 1, one for stage 2, and one for every other stage.
            nMessage = nStage == 1 ? 4 : nStage == 2 ? 5 : 6;
            break;
        case 4:
            nMessage = 7;
            break;
        case 5:
            nMessage = 8;
            break;
        default:
            // Countries above 5 share the last message.
            nMessage = 9;
            break;
    }
    // The stored line is scrambled, so it is passed through Frontend_Unscramble before printing.
    return Frontend_Unscramble(kRallyMessages[nMessage].a);
}

void DrawIntro(const OsdViewState& v)
{
    if (!v.boIntro)
        return;
    // The intro text is at the screen's centre and the rally message below it at 39322, about 0.6
    // of the height.
    Print(kOne / 2, kOne / 2, DkGetText(kTextIntro), gpTitleFont, kYellow, DKJ_CENTRE | 0x10);
    Print(kOne / 2, 39322, RallyMessage(v.uSelection), gpTitleFont, kYellow, DKJ_CENTRE | 0x10);
}

bool NetworkGame()
{
    return gboNetworkGame != FALSE;
}

void DrawStandingsFrame(const OsdViewState& v)
{
    const bool boSchool = GameData_IsRallySchool();
    // The standings panel's top and bottom bars are skipped in rally school, in a game against the
    // record, and in a network game. DrawNetworkStandings draws its own.
    if (!boSchool && v.nGameMode != GAME_MODE_AGAINST_RECORD && !NetworkGame())
    {
        DrawElement(kImgHBar, kRectPanelTop);
        DrawElement(kImgHBar, kRectPanelBottom);
        DrawElement(kImgBarEnd2, kRectTopBarEnd);
        DrawElement(kImgBarEnd2, kRectBottomBarEnd);
        DrawElement(kImgCorner, kRectCorner);
    }
    DrawElement(kImgVBar, kRectLeftEdge);
    // The curve is drawn at its own pixels on a 320-wide screen, where the override table gives it
    // 320 coordinates.
    DrawElement(kImgCurve, kRectBottomCurve, true);
    DrawElement(kImgHBar, kRectBottomLine);
    DrawElement(kImgBarEnd2, kRectBottomLineEnd);
}

DK_RECT RowRect(int nRow)
{
    // In 640x480 units, 125 wide: rows start at y 15, 19 apart.
    return MakeRect(16, 15 + kRowHeight * nRow, 125, kRowHeight);
}

// A row on the screen, and the four rows together.
DK_RECT RowOnScreen(int nRow)
{
    const DK_RECT row640 = RowRect(nRow);
    // Osd_ScaleRect returns a shared buffer, so the result is copied before the next scaling
    // overwrites it.
    return *Osd_ScaleRect(&row640);
}
DK_RECT RowsOnScreen()
{
    const DK_RECT rows640 = MakeRect(16, 15, 125, kRowHeight * OSD_STANDING_ROWS);
    return *Osd_ScaleRect(&rows640);
}

// A row's make logo on the screen, as the network standings place it.
DK_RECT LogoRect(int nRow)
{
    // The logo sits 44 units right of the row's start and 2 below its top, at its own 64 x 16 size
    // in 640 terms.
    const DK_RECT logo640 = MakeRect(60, 17 + kRowHeight * nRow, 64, 16);
    return *Osd_ScaleRect(&logo640);
}

// Screen pixels as the 16.16 fraction that the text calls turn back into the same pixel.
int32_t FractionOfScreen(int nPixels, int nScreen)
{
    if (nScreen <= 0)
        return 0;
    // Rounds up, because the text calls truncate when they turn the fraction back into pixels. One
    // pixel of 480 becomes 137 (137 * 480 / 65536 = 1.003, giving pixel 1); 136 would give 0.996,
    // which truncates to 0.
    return static_cast<int32_t>((static_cast<int64_t>(nPixels) * kOne + nScreen - 1) / nScreen);
}

// The space between a standings row's columns.
int ColumnGap()
{
    // One pixel per 320 of width, at least 1: 2 at 640 and at 800.
    return std::max(1, ScreenWidth() / 320);
}

// Where the standings rows' badges begin: after the place numbers from 0.028 of the width, as
// wide as the widest of them prints (its last figure's ink, not the blank gap after it).
int BadgeLeft()
{
    // Stays 0 without a place font, so the badges then start right after the place column's left
    // edge.
    int nWidest = 0;
    if (gpPlaceFont != nullptr)
        for (int nPlace = 1; nPlace <= RIVAL_ENTRIES; ++nPlace)
        {
            char szPlace[8];
            std::snprintf(szPlace, sizeof szPlace, "%d", nPlace);
            // The font's trailing spacing is taken off each number's width, so only ink counts.
            nWidest = std::max(nWidest, DkStringLength(szPlace, gpPlaceFont) -
                                            std::max(0, gpPlaceFont->nHSpacing));
        }
    // At 640 wide, 1835 * 640 >> 16 gives pixel 17.
    const int nPlaceX = static_cast<int>((static_cast<int64_t>(kPlaceTextX) * ScreenWidth()) >> 16);
    return nPlaceX + nWidest + ColumnGap();
}

// A row's make badge from nLeft: half the row's height and four times as wide, centred in the
// row's height, and kept inside the row however far a wide place font pushes it (the name after
// it then has no room).
DK_RECT BadgeRect(int nRow, int nLeft)
{
    // The row in screen pixels. At 480 high a row is 19 pixels, giving a badge 9 high and 36 wide,
    // 5 pixels below the row's top.
    const DK_RECT row = RowOnScreen(nRow);
    const int nHeight = std::max(1, row.h / 2);
    const int nWidth = std::min(4 * nHeight, static_cast<int>(row.w));
    // The clamp's upper bound keeps the badge's right edge at the row's end.
    const int nX = std::clamp(nLeft, static_cast<int>(row.x), row.x + row.w - nWidth);
    return MakeRect(nX, row.y + (row.h - nHeight) / 2, nWidth, nHeight);
}

// The badge enlarged about its centre while a flash runs (three times its size at the start),
// held inside the four rows.
DK_RECT FlashRect(const DK_RECT& badge, int nFlash)
{
    if (nFlash <= 0)
        return badge;
    // The growth is proportional to the frames left. At nFlash 15 the badge gains twice its size
    // (three times overall); at 0 it is back to the badge.
    const int nGrowW = badge.w * 2 * nFlash / kFlashFrames;
    const int nGrowH = badge.h * 2 * nFlash / kFlashFrames;
    const DK_RECT rows = RowsOnScreen();
    const int nW = std::min(badge.w + nGrowW, static_cast<int>(rows.w));
    const int nH = std::min(badge.h + nGrowH, static_cast<int>(rows.h));
    // Centred on the badge, then moved back inside the rows' block when it would stick out at the
    // top, bottom or sides.
    const int nX =
        std::clamp(badge.x + badge.w / 2 - nW / 2, static_cast<int>(rows.x), rows.x + rows.w - nW);
    const int nY =
        std::clamp(badge.y + badge.h / 2 - nH / 2, static_cast<int>(rows.y), rows.y + rows.h - nH);
    return MakeRect(nX, nY, nW, nH);
}

void DrawLogo(int nCarType, const DK_RECT& rect)
{
    // An unknown car type falls back to the first table entry's logo, so a logo is always drawn.
    const int nLogo = LogoImage(nCarType);
    Blit(gapCommon[nLogo], CommonSource(nLogo), rect, kWhite, 2, BlitFlags());
}

// A driver's name in a standings row, after its badge, cut after the last whole letter before
// the row's end; centred in the row's height.
void PrintRowName(const char* pszName, bool boHuman, int nRow, const DK_RECT& badge)
{
    // No result font: the row shows no name.
    if (gpResultFont == nullptr)
        return;
    const DK_RECT row = RowOnScreen(nRow);
    const int nX = badge.x + badge.w + ColumnGap();
    // The room is whatever is left of the row after the badge and one column gap. When the badge
    // reaches the row's end this is 0 and the name comes out empty.
    const int nRoom = row.x + row.w - nX;
    const std::string name = boHuman ? PlayersStandingsName(pszName, gpResultFont, nRoom)
                                     : StandingsName(pszName, gpResultFont, nRoom);
    if (name.empty())
        return;
    // Vertically centred when the font is shorter than the row, else top-aligned.
    const int nY = row.y + std::max(0, (row.h - gpResultFont->nHeight) / 2);
    Print(FractionOfScreen(nX, ScreenWidth()), FractionOfScreen(nY, ScreenHeight()), name.c_str(),
          gpResultFont, kWhite, 0x11);
}

// Draws the network panel sized to the player count, then each placed player's row: a green patch
// for the local player and grey for the others, their initials and their make logo.
void DrawNetworkStandings(const OsdViewState& v)
{
    if (v.boNetStandingsHidden)
        return;
    const int nPlaces = std::clamp<int>(v.nNetPlaces, 0, OSD_NETWORK_PLACES);
    // The panel's bottom moves with the number of others, in 640 units: 3 others give 19 * 3 + 34
    // = 91, the authored bottom.
    const int nBottom = kRowHeight * v.nNetOthers + 34;
    // These writes change gaRect itself and last until ForgetLoads restores the authored values.
    gaRect[kRectNetPanelBottom].y = static_cast<int16_t>(nBottom);
    gaRect[kRectNetPanelBottomEnd].y = static_cast<int16_t>(nBottom);
    DrawElement(kImgHBar, kRectPanelTop);
    DrawElement(kImgHBar, kRectNetPanelBottom);
    DrawElement(kImgBarEnd2, kRectTopBarEnd);
    DrawElement(kImgBarEnd2, kRectNetPanelBottomEnd);
    DrawElement(kImgCorner, kRectCorner);
    for (int r = 0; r < nPlaces; ++r)
    {
        const int nPlayer = v.aNetOrder[r];
        // Order values above the slot count match no player and are skipped.
        if (nPlayer > NETPLAY_REMOTE_SLOTS)
            continue;
        DrawPatch(nPlayer == 0 ? kImgGreen : kImgGrey, RowRect(r), kWhite);
        Print(kPlaceTextX, kRowTextY[r], v.aszNetInitials[r], gpResultFont, kWhite, 0x11);
        DrawLogo(v.aNetCarType[r], LogoRect(r));
    }
}

void DrawStandingRows(const OsdViewState& v, int nView)
{
    // The flash state of this view, whose counter this call decrements.
    ViewFrameState& f = gaFrame[nView];
    // No window, or an empty first row (split 0, or no split data), draws only the alternating
    // grey rows.
    if (!v.boWindowSet || v.rowDriver[0] == OSD_NO_DRIVER)
    {
        for (int j = 0; j < OSD_STANDING_ROWS; ++j)
            DrawPatch(j % 2 == 0 ? kImgGrey : kImgGrey2, RowRect(j), kWhite);
        return;
    }
    const int nBadgeLeft = BadgeLeft();
    // The player's badge goes over the rows, so that its flash shows whole.
    int nPlayerCarType = -1;
    DK_RECT playerBadge{};
    for (int j = 0; j < OSD_STANDING_ROWS; ++j)
    {
        const bool boPlayer = j == v.highlight;
        if (boPlayer)
            DrawPatch(f.nHighlightImage, RowRect(j), f.aHighlight);
        else
            DrawPatch(j % 2 == 0 ? kImgGrey : kImgGrey2, RowRect(j), kWhite);
        // Rows past the last entrant show their patch only.
        if (v.window[j] >= RIVAL_ENTRIES)
            continue;
        char szPlace[8];
        std::snprintf(szPlace, sizeof szPlace, "%d", v.window[j] + 1);
        Print(kPlaceTextX, kRowTextY[j], szPlace, gpPlaceFont, kWhite, 0x11);
        const int nDriver = v.rowDriver[j];
        if (nDriver == OSD_NO_DRIVER)
            continue;
        const DK_RECT badge = BadgeRect(j, nBadgeLeft);
        int nCarType;
        // A rival row takes its name and car type from the rival driver table. A human row uses
        // the copied player name and its driver id as the car type.
        if (!v.rowIsHuman[j])
        {
            if (nDriver >= RIVAL_ENTRIES)
                continue;
            PrintRowName(gaRivalDrivers[nDriver].pszName, false, j, badge);
            nCarType = gaRivalDrivers[nDriver].carType;
        }
        else
        {
            PrintRowName(v.rowName[j], true, j, badge);
            nCarType = nDriver;
        }
        if (boPlayer)
        {
            nPlayerCarType = nCarType;
            // The flash-sized badge is remembered and drawn after the loop, over the rows below
            // it.
            playerBadge = FlashRect(badge, f.nFlash);
        }
        else
            DrawLogo(nCarType, badge);
    }
    if (nPlayerCarType >= 0)
        DrawLogo(nPlayerCarType, playerBadge);
    // The flash counts down one step per drawn frame, so 15 frames at most.
    if (f.nFlash > 0)
        --f.nFlash;
}

void DrawSplitScreenPlace(const OsdViewState& v, int nView)
{
    ViewFrameState& f = gaFrame[nView];
    // A better place (a lower number) turns the text green and a worse one red. The colour is kept
    // until the place next changes.
    if (v.place != f.nTextPlace)
    {
        std::memcpy(f.aPlaceColour, v.place < f.nTextPlace ? kGreenPlace : kRedPlace, 4);
        f.nTextPlace = v.place;
    }
    if (v.place < 0 || v.place >= RIVAL_ENTRIES)
        return;
    for (int j = 0; j < OSD_STANDING_ROWS; ++j)
    {
        // The place is printed only when a human row in the window holds exactly this view's
        // place.
        if (v.rowDriver[j] == OSD_NO_DRIVER || !v.rowIsHuman[j] || v.window[j] != v.place)
            continue;
        int32_t xX, yY;
        // Horizontal split: near the right edge, 0.08 down in each half. Vertical split: 0.47
        // across in each half, 0.6 down.
        if (gboSplitHorizontal)
        {
            xX = 64881; // 0.99
            yY = 5243 + kOne / 2 * nView;
        }
        else
        {
            xX = 30802 + kOne / 2 * nView; // 0.47
            yY = 39322;                    // 0.6
        }
        Print(xX, yY, DkGetText(kTextFirstPlace + v.place), gpTitleFont, f.aPlaceColour, 0x13);
        return;
    }
}

} // namespace

// ---- The helpers the display's files share ----

namespace osd
{

namespace
{

// The name's last word (the whole name when it has none after a space).
const char* LastWord(const char* pszName)
{
    // The last space in the name. A space at the very end does not count, so the whole name is
    // used.
    const char* pszLast = std::strrchr(pszName, ' ');
    // Example: "RED FOX" gives "FOX"; "ACE" gives "ACE".
    return pszLast != nullptr && pszLast[1] != '\0' ? pszLast + 1 : pszName;
}

// The text cut after its last letter whose ink fits the room.
std::string CutToRoom(std::string text, const DK_FONT* pFont, int nRoom)
{
    // Without a font the text is returned uncut.
    if (pFont == nullptr)
        return text;
    // The gap after the last letter is blank, so it may stand past the room's end.
    text.resize(DkFittingLength(text.c_str(), pFont, nRoom + std::max(0, pFont->nHSpacing)));
    // Cut to the longest prefix that fits. An empty text means nothing fits.
    return text;
}

} // namespace

// A rival's standings name: its last word, cut to the room.
std::string StandingsName(const char* pszName, const DK_FONT* pFont, int nRoom)
{
    if (pszName == nullptr)
        return "";
    return CutToRoom(LastWord(pszName), pFont, nRoom);
}

// A player's standings name: the last word when it holds a letter, else the whole name ("PLAYER 2"
// keeps "PLAYER 2", since "2" has no letter). It is cut to the room and trailing spaces are
// trimmed.
std::string PlayersStandingsName(const char* pszName, const DK_FONT* pFont, int nRoom)
{
    if (pszName == nullptr)
        return "";
    const char* pszWord = LastWord(pszName);
    bool boLetter = false;
    for (const char* p = pszWord; *p != '\0'; ++p)
        boLetter = boLetter || std::isalpha(static_cast<unsigned char>(*p)) != 0;
    std::string name = CutToRoom(boLetter ? pszWord : pszName, pFont, nRoom);
    // A cut can end just after a space ("PLAYER " when only that fits), so trailing spaces go.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// Maps a car type (0 to 13) to its common image. Every table entry is one of the 64 x 16 images.
int LogoImage(int nCarType)
{
    return nCarType >= 0 && nCarType < 14 ? kLogoByCarType[nCarType] : kLogoByCarType[0];
}

// Without a display the geometry falls back to 640x480, the authored size, so scaling leaves
// rectangles unchanged.
int ScreenWidth()
{
    return d2d != nullptr ? d2d->nWidth : 640;
}

int ScreenHeight()
{
    return d2d != nullptr ? d2d->nHeight : 480;
}

bool TwoViews()
{
    return IsTwoPlayerGame() != FALSE;
}

// 50 in 50 Hz mode, 25 otherwise.
int TicksPerSecond()
{
    return gbo50HzMode ? 50 : 25;
}

// Bits 3 and 4 of the graphics options. The standings are drawn only at level 2.
int DisplayLevel()
{
    return (gDispFrame.uGraphicsOptions >> 3) & 3;
}

// In an alternating game every view shows the driver whose turn it is.
int ViewPlayer(int nView)
{
    return IsAlternatingGame() ? gnCurrentPlayer : nView;
}

// Rally school always uses car type 2. Otherwise the low four bits of the player's car-type byte
// give the type.
int ViewCarType(int nView)
{
    if (GameData_IsRallySchool())
        return 2;
    const int nPlayer = ViewPlayer(nView);
    return GameData_GetPlayerInfo(nPlayer)[PI_CAR_TYPE] & 0x0F;
}

bool IsClassicType(int nCarType)
{
    return nCarType == 3 || nCarType == 4 || nCarType == 5 || nCarType == 8;
}

// Adds the surface-blit flag when the hardware type reads 6.
uint32_t BlitFlags()
{
    return DKPB_NONE | (DkGetHardwareType() == 6 ? DKPB_SURFACE_BLIT : 0);
}

void Blit(DK_TEXTURE* pTexture, const DK_RECT& source, const DK_RECT& destination,
          const uint8_t colour[4], int nOrder, uint32_t uFlags, int nAngle, const DK_VECTOR* pPivot,
          const DK_RECT* pClip)
{
    // A missing texture or an empty or negative destination draws nothing. This is what makes
    // missing files harmless.
    if (pTexture == nullptr || destination.w <= 0 || destination.h <= 0)
        return;
    // Rotation uses the centre of the destination unless a pivot is given.
    DkPolyAlphaBlit(&source, &destination, pTexture, colour, nOrder, nAngle,
                    pPivot != nullptr ? *pPivot : DK_PIVOT_CENTRE, pClip, uFlags);
}

void Print(int32_t xX, int32_t xY, const char* pszText, DK_FONT* pFont, const uint8_t colour[4],
           int nFlags)
{
    // Text is dropped quietly without a font, a text or a display.
    if (pFont == nullptr || pszText == nullptr || d2d == nullptr)
        return;
    DkPrintTextScaled(xX, xY, pszText, pFont, &d2d->BackSurface, colour, nFlags);
}

DK_RECT CommonSource(int nImage)
{
    // The image index is clamped, so an out-of-range index reads the first or last image's size.
    const ImageSize size = kCommonSize[std::clamp(nImage, 0, kCommonImages - 1)];
    return MakeRect(0, 0, size.w, size.h);
}

void DrawPatch(int nImage, const DK_RECT& rect640, const uint8_t colour[4])
{
    // The rectangle is in 640x480 units and is scaled to the screen.
    Blit(gapCommon[nImage], CommonSource(nImage), *Osd_ScaleRect(&rect640), colour, 2, BlitFlags());
}

void DrawElement(int nImage, int nRect, bool boOwnPixelsAt320)
{
    const DK_RECT& rect = gaRect[nRect];
    // Reads the rectangle from gaRect. At 320 wide or less, a caller passing true uses the stored
    // values as screen pixels and skips scaling.
    Blit(gapCommon[nImage], CommonSource(nImage),
         boOwnPixelsAt320 && ScreenWidth() <= 320 ? rect : *Osd_ScaleRect(&rect), kWhite, 2,
         BlitFlags());
}

void TextPoint(int nView, int32_t* pxX, int32_t* pyY)
{
    // One view: centred, 0.3 down. Horizontal split: centred, 0.15 or 0.65 down. Vertical split: a
    // quarter or three quarters across, 0.3 down.
    if (!TwoViews())
    {
        *pxX = kOne / 2;
        *pyY = 19661; // 0.3
    }
    else if (gboSplitHorizontal)
    {
        *pxX = kOne / 2;
        *pyY = nView == 0 ? 9830 : 42598; // 0.15, 0.65
    }
    else
    {
        *pxX = nView == 0 ? kOne / 4 : kOne * 3 / 4;
        *pyY = 19661;
    }
}

DK_RECT MakeRect(int nX, int nY, int nW, int nH)
{
    return R(nX, nY, nW, nH);
}

const OsdViewState& View(int nView)
{
    // The view index is clamped, so any number reads a valid slot.
    return gDispFrame.aOsdView[std::clamp(nView, 0, OSD_VIEWS - 1)];
}

OsdViewState& ViewForWrite(int nView)
{
    return gDispFrame.aOsdView[std::clamp(nView, 0, OSD_VIEWS - 1)];
}

} // namespace osd

// ---- Loading and state ----

void Osd_SetTrackName(const char* pszPath)
{
    // A null or empty path shows "NO TRACK".
    if (pszPath == nullptr || pszPath[0] == '\0')
    {
        std::strcpy(gszOsdTrackName, kNoTrack);
        return;
    }
    // Only the part after the last backslash is kept and uppercased: "tracks\fin\stage1.trk" shows
    // "STAGE1.TRK".
    const char* pszSlash = std::strrchr(pszPath, '\\');
    const char* pszName = pszSlash != nullptr ? pszSlash + 1 : pszPath;
    size_t n = 0;
    // Cut to the buffer's size less one, so the terminator always fits.
    for (; pszName[n] != '\0' && n + 1 < sizeof(gszOsdTrackName); ++n)
        gszOsdTrackName[n] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(pszName[n])));
    gszOsdTrackName[n] = '\0';
}

const char* Osd_GetTrackName(void)
{
    return gszOsdTrackName;
}

void Osd_ToggleAltDisplay(void)
{
    gboOsdAltDisplay = !gboOsdAltDisplay;
}

// Order matters: reset the state, drop the last load's handles, then load the layouts each view
// needs, the option font, the common images and the textures, and finally set up the icon slots.
BOOL Osd_Load(void)
{
    const int nViews = IsTwoPlayerGame() ? 2 : 1;
    Osd_ResetState();
    ForgetLoads();
    // The attract demo loads none of the on-screen display. Every handle stays null and every draw
    // through Blit is skipped.
    if (GameData_IsAttractDemo())
    {
        // The demo shows its logo instead.
        DemoLogo_Init();
        return TRUE;
    }
    const int nWidth = ScreenWidth();
    // With two views of different layouts both load. With the same layout, the flag stops the
    // second load.
    for (int nView = 0; nView < nViews; ++nView)
    {
        int nPlayer = nView;
        if (IsAlternatingGame())
        {
            nPlayer = gnCurrentPlayer;
            DkLog(DkFormatString("Two Player Alt : %d", nPlayer));
        }
        DkLog(DkFormatString("Loading %d Player OSD of %d", nPlayer, nViews));
        const int nCarType =
            GameData_IsRallySchool() ? 2 : GameData_GetPlayerInfo(nPlayer)[PI_CAR_TYPE] & 0x0F;
        if (IsClassicType(nCarType))
        {
            DkLog("Classic OSD");
            gnOsdBarLength = 250;
            // Two views of one layout share its pictures.
            if (!gboClassicLoaded)
                LoadClassicLayout(nWidth);
        }
        else
        {
            DkLog("Modern OSD");
            gnOsdBarLength = 300;
            if (!gboModernLoaded)
                LoadModernLayout(nWidth);
        }
    }
    // The option font, unlike the others, has an 800x600 file; any other width uses 640x480.
    const char* pszOptionSize = nWidth == 320   ? "320x240"
                                : nWidth == 512 ? "512x384"
                                : nWidth == 800 ? "800x600"
                                                : "640x480";
    gpOptionFont = LoadSizedFont(pszOptionSize, "option.fon");
    // After the layouts, so the common overrides go over the authored rectangles.
    // LoadClassicLayout's bar rectangles are not among the overrides and survive.
    LoadCommon(nWidth);
    gpOsdGoTexture = LoadTexture("images\\go!.bmp");
    gpOsdCountdownTexture = LoadTexture("images\\cntdown2.bmp");
    gpArrowTexture = LoadTexture("images\\osdnew\\arrws.bmp");
    SetUpIconSlots();
    return TRUE;
}

// Clears the cat's eyes, the progress and the frame state, then empties every view: no place, no
// standings, both icon slots empty.
void Osd_ResetState(void)
{
    CatsEye_ResetState();
    ResetProgressState();
    ResetFrameState();
    for (OsdViewState& v : gDispFrame.aOsdView)
    {
        v = {};
        v.place = OSD_NO_PLACE;
        ClearStandings(v);
        v.aIconSlot[0] = v.aIconSlot[1] = OSD_NO_ICON;
    }
    std::fill(std::begin(ganNetworkPlace), std::end(ganNetworkPlace), 0);
}

// ---- Geometry ----

namespace
{
// Each geometry function returns a pointer into one of these. The result holds only until that
// function is next called, so callers copy it first.
DK_RECT gScaled;
DK_RECT gShifted;
DK_RECT gIcon;
} // namespace

const DK_RECT* Osd_ScaleRect(const DK_RECT* pRect)
{
    const int nW = ScreenWidth();
    const int nH = ScreenHeight();
    // From 640x480 to the screen, truncating each value. At 800x600, R(618, 15, 4, 302) becomes
    // (772, 18, 5, 377).
    gScaled = MakeRect(pRect->x * nW / 640, pRect->y * nH / 480, pRect->w * nW / 640,
                       pRect->h * nH / 480);
    return &gScaled;
}

const DK_RECT* Osd_ShiftForView(const DK_RECT* pRect, int nView)
{
    gShifted = *pRect;
    // With one view the rectangle is returned unchanged.
    if (!TwoViews())
        return &gShifted;
    // In screen pixels. Horizontal split: up by 250/480 of the height for view 0 and 10/480 for
    // view 1. Vertical split: left by 333/640 or 13/640 of the width. At 480 high, view 0 moves up
    // 250.
    if (gboSplitHorizontal)
        gShifted.y =
            static_cast<int16_t>(gShifted.y - ScreenHeight() * (nView == 1 ? 10 : 250) / 480);
    else
        gShifted.x =
            static_cast<int16_t>(gShifted.x - ScreenWidth() * (nView == 1 ? 13 : 333) / 640);
    return &gShifted;
}

const DK_RECT* Osd_ScaleAndShift(const DK_RECT* pRect, int nView)
{
    // Copied because Osd_ShiftForView reads its input after writing its own buffer.
    const DK_RECT scaled = *Osd_ScaleRect(pRect);
    return Osd_ShiftForView(&scaled, nView);
}

void Osd_ShiftPoint(int32_t* pxX, int32_t* pyY, int nView)
{
    if (!TwoViews())
        return;
    // In 16.16: -34144 is about -0.521 and -1376 about -0.021, close to Osd_ShiftForView's 250/480
    // and 10/480.
    const int32_t xShift = nView == 1 ? -1376 : -34144;
    if (gboSplitHorizontal)
        *pyY += xShift;
    else
        *pxX += xShift;
}

const DK_RECT* Osd_IconRect(const DK_RECT* pRect, int nView)
{
    DK_RECT r = *pRect;
    // The offsets are in 640x480 units and are applied before scaling, unlike Osd_ShiftForView's
    // screen pixels.
    if (TwoViews())
    {
        if (gboSplitHorizontal)
        {
            r.x = static_cast<int16_t>(r.x - 254);
            r.y = static_cast<int16_t>(nView == 1 ? r.y + 210 : r.y - 30);
        }
        else
        {
            r.x = static_cast<int16_t>(nView == 1 ? r.x + 274 : r.x - 46);
            r.y = static_cast<int16_t>(r.y - 12);
        }
    }
    gIcon = *Osd_ScaleRect(&r);
    return &gIcon;
}

// ---- Per view and frame ----

void Osd_PrepareView(int nView)
{
    if (nView < 0 || nView >= OSD_VIEWS)
        return;
    // Rebuilds the frame's copy of this view: instruments, meter, intro, icons, replay, options,
    // then standings and progress from the race state.
    OsdViewState& v = ViewForWrite(nView);
    Osd_PrepareInstruments(nView);
    v.meter = TickMeter(nView);
    // The frame's copy of the start: the car's own counter runs only after a timed event.
    v.boIntro = nView < DISP_PLAYERS && gDispFrame.anStartPhase[nView] == DISP_START_WAIT;
    TickIcons(nView, v.aIconSlot, &v.nIconCount);
    v.boReplayPlaying = Replay_IsPlaying(Replay_GetPlayerSlot(nView));
    v.boTimedJump = GameData_IsOptionSet(OPTION_TIMED_JUMP);
    v.nGameMode = GameData_GetGameMode();
    v.uSelection = GameData_GetByte(GD_STAGE_SELECTION);
    v.boNetStandingsHidden = GameData_GetByte(GD_NETWORK_SETTINGS) != 0 ? TRUE : FALSE;
    // Standings are rebuilt every frame. A view without split data therefore shows empty rows, not
    // last frame's.
    ClearStandings(v);
    v.nNetPlaces = 0;
    v.nNetOthers = 0;
    // No cat's eyes means no progress and no place, and standings and network rows stay empty.
    if (gnNumCatsEyes <= 0)
    {
        v.progress = v.otherProgress = 0;
        v.place = OSD_NO_PLACE;
        return;
    }
    // The super special stage has no standings, except in rally school.
    if (!IsSuperSpecialStage() || GameData_IsRallySchool())
        PrepareStandings(v, nView);
    // The race's per-player state of a game where two take turns is the driver's in slot 0.
    v.progress =
        HasPlayerFinished(nView) || !PlayerActive(nView) ? kOne : Fraction(gaCatsEyeHead[nView]);
    // The other bar always follows player 1, whichever view this is.
    v.otherProgress = HasPlayerFinished(1) || !PlayerActive(1) ? kOne : Fraction(gaCatsEyeHead[1]);
    if (gboNetworkGame)
        PrepareNetwork(v, nView);
}

// Draws one view from the frame's prepared state. Text blits go at order 1 while it draws and back
// to 2 on every exit after the first draws.
void Osd_DrawPlayerView(int nView)
{
    // Nothing at all is drawn on the podium stage or during a replay.
    if (nView < 0 || nView >= OSD_VIEWS || boThisIsPodiumStage)
        return;
    const OsdViewState& v = View(nView);
    if (v.boReplayPlaying)
        return;
    ViewFrameState& f = gaFrame[nView];
    const bool boSchool = GameData_IsRallySchool();
    const bool boOneView = !TwoViews();
    const int nLevel = DisplayLevel();

    DkSetTextBlitOrder(1);
    DrawIntro(v);
    if (!boSchool && IsClassicType(ViewCarType(nView)))
        Osd_DrawClassicCluster(nView);
    else
        Osd_DrawModernCluster(nView);
    // The standings frame is drawn only with one view at display level 2, matching the rows below.
    if (boOneView && nLevel == 2)
        DrawStandingsFrame(v);
    if (v.boTimedJump)
        Osd_DrawMeter(nView);
    // On the super special stage with one view, view 1 stops after the cluster and meter: no
    // icons, standings or progress.
    if (gDispFrame.boSuperSpecial && !boSchool && nView == 1 && boOneView)
    {
        DkSetTextBlitOrder(2);
        return;
    }
    // Co-driver icons are skipped while paused and when bit 2 of the graphics options is clear.
    if (gDispFrame.nState != GAME_STATE_PAUSE && (gDispFrame.uGraphicsOptions & 4) != 0)
        Osd_DrawCoDriverIcons(nView);
    // The flash starts whenever the place changes, even if the rows are not drawn this frame, and
    // is green for a better place.
    if (v.place != f.nFlashPlace)
    {
        f.nFlash = kFlashFrames;
        const bool boBetter = v.place < f.nFlashPlace;
        f.nHighlightImage = boBetter ? kImgGreen : kImgRed;
        std::memcpy(f.aHighlight, boBetter ? kGreenFlash : kRedFlash, 4);
        f.nFlashPlace = v.place;
    }
    // The rows need level 2, one view and no rally school. Against the record they show only in a
    // network game.
    if (nLevel == 2 && !boSchool && boOneView &&
        (v.nGameMode != GAME_MODE_AGAINST_RECORD || NetworkGame()))
    {
        if (NetworkGame())
            DrawNetworkStandings(v);
        else
            DrawStandingRows(v, nView);
    }
    if (!boOneView && !boSchool && v.nGameMode != GAME_MODE_AGAINST_RECORD)
        DrawSplitScreenPlace(v, nView);
    Osd_DrawProgress(nView);
    DkSetTextBlitOrder(2);
}

BOOL Osd_IsDebugTextOn(void)
{
    return gboDebugTextOn;
}

void Osd_SetDebugLine(int nLine, const char* pszText)
{
    if (nLine < 0 || nLine >= OSD_DEBUG_LINES || pszText == nullptr)
        return;
    // Cut to OSD_DEBUG_TEXT_SIZE - 1 characters.
    std::snprintf(gaszDebugLine[nLine], OSD_DEBUG_TEXT_SIZE, "%s", pszText);
}

const char* Osd_GetDebugLine(int nLine)
{
    // An unknown line reads as an empty text.
    return nLine >= 0 && nLine < OSD_DEBUG_LINES ? gaszDebugLine[nLine] : "";
}

void Osd_DrawDebugText(int nLine)
{
    if (nLine < 0 || nLine >= OSD_DEBUG_LINES)
        return;
    DkDebugText(gaszDebugLine[nLine], 0, nLine == 0 ? 100 : 110, 0x00FFFFFF);
}

int Osd_GetNetworkPlace(int nSlot)
{
    // 1-based. 0 for an unplaced or unknown slot.
    return nSlot >= 0 && nSlot < NETPLAY_REMOTE_SLOTS ? ganNetworkPlace[nSlot] : 0;
}

// ---- Test hooks ----

void Osd_SetDebugTextOnForTests(BOOL boOn)
{
    // Nothing else here turns the debug text on.
    gboDebugTextOn = boOn;
}

void Osd_SetNetworkPlaceForTests(int nSlot, int nPlace)
{
    if (nSlot >= 0 && nSlot < NETPLAY_REMOTE_SLOTS)
        ganNetworkPlace[nSlot] = nPlace;
}

// Pass null to stop recording. The vector must outlive the loads it records.
void Osd_RecordLoadsForTests(std::vector<std::string>* pNames)
{
    gpLoadRecord = pNames;
}

// TRUE once the Classic layout has loaded since the last ForgetLoads.
BOOL Osd_IsClassicLoadedForTests(void)
{
    return gboClassicLoaded ? TRUE : FALSE;
}

BOOL Osd_IsModernLoadedForTests(void)
{
    return gboModernLoaded ? TRUE : FALSE;
}
