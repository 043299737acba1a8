/*
 * Paints dirt onto each player car's body texture and switches its wheel textures as mud and dust
 * build up. Deposits and corner hits arrive on the tick through MuddyCar_AddMud, MuddyCar_AddSnow,
 * MuddyCar_AddDust and MuddyCar_CountHit, into a per-player tick record. MuddyCar_TakeFrame folds
 * that record into the painting side's Car and empties it, so painting only sees what a merge has
 * brought. Each frame, MuddyCar_UpdateAll or MuddyCar_UpdateAllWithWheels first runs any pending
 * restore from the clean copy, then locks the texture, lays mud stamps, colour-shifting snow and
 * dust stamps and scrape lines, and reloads the texture when pixels changed. Set-up runs
 * InitialiseMuddyCar, then MuddyCar_InitDetailNode, then StoreCleanCar, and MuddyCar_Destroy,
 * registered once as a destructor, forgets every car; all random choices share one seed, so the
 * order of calls fixes the result.
 */
#include "game/effects/muddycar.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common/destruct.h"
#include "engine/common/dk_actor.h"
#include "engine/common/dk_heap.h"
#include "engine/common/dk_model.h"
#include "engine/common/dk_rand.h"
#include "engine/include/dk_ff.h"
#include "engine/include/dk_services.h"
#include "engine/pc/3d/3dinit.h"
#include "engine/pc/3d/c3d.h"
#include "engine/pc/3d/dk_3dcap.h"
#include "engine/pc/core/dk_debug.h"
#include "engine/pc/core/dk_file.h"
#include "engine/pc/display/2dinit.h"
#include "engine/pc/display/dk_image.h"
#include "engine/pc/display/dk_surf.h"
#include "game/data/gamedata.h"
#include "game/effects/effects.h"
#include "game/effects/surface.h"
#include "game/race/display.h"
#include "game/race/gameflow.h"
#include "game/race/gmhndlr.h"
#include "game/race/loading.h"
#include "game/race/pertick.h"
#include "game/race/startup.h"
#include "game/race/superspecial.h"
#include "game/vehicle/carmodel.h"

namespace
{

// The per-player arrays below are sized by this, and ValidPlayer bounds every public entry point
// to it.
constexpr int kPlayers = MUDDY_CARS;
constexpr int kTypes = MUDDY_CAR_TYPES;
// The three deposit kinds, indexed by MUDDY_MUD, MUDDY_SNOW and MUDDY_DUST.
constexpr int kKinds = 3;
// Counters 0 and 1 feed the left and right sides, and 2 and 3 the rear panel, as PaintMud and
// PaintShift read them.
constexpr int kCounters = 4;
constexpr int kWheels = 4;
// Stamps are square, 32 pixels a side; the -16 offsets in PaintSide and PaintRear centre a stamp
// on its chosen point.
constexpr int kStampSize = 32;
constexpr int kStampImages = 9; // eight mud and snow, then the dust stamp
constexpr int kDustStamp = 8;
// The hardware type on which PaintingAllowed refuses all painting.
constexpr int kPalettisedHardware = 6;
// Region rectangles are clamped to this size, and a right or bottom edge of 256 becomes 255.
constexpr int kTextureSize = 256;
// Region file lines are cut to 79 characters plus the terminator.
constexpr int kLineBuffer = 80;
// Each of the four scrape starts draws at most this many scrapes until the car is reset.
constexpr int kMaxScrapes = 10;
// A wheel's corner group keeps at most this many arch vertices; FindWheelFaces reports the rest
// and drops them.
constexpr int kGroupVertices = 20;
constexpr int32_t kOne = 65536; // 1.0 in 16.16
constexpr int32_t kHalf = kOne / 2;
// Side reach and spread divide by this, so a rate of 0.7 covers a region's full length.
constexpr int32_t kPointSeven = 45875; // 0.7
// PaintRear's spread divides by this, so a rate of 0.9 gives two thirds of the inner panel height.
constexpr int32_t kPointNine = 58982;  // 0.9

// An 8-bit-per-channel colour, each channel 0..255, before Cut packs it into a 16-bit pixel's
// fields.
struct Rgb
{
    int r, g, b;
};

// ComputeSnowPalette takes kSnow8Type0 for car type 0 on an 8-bit texture, kSnow8Other for other
// 8-bit cars and kSnow16 for every 16-bit car.
constexpr Rgb kSnow8Type0 = {112, 120, 104};
constexpr Rgb kSnow8Other = {237, 235, 235};
constexpr Rgb kSnow16 = {112, 120, 104};
// The dust targets ComputeDustPalette picks by Country() and the car type.
constexpr Rgb kDustAustralia = {144, 86, 6};
constexpr Rgb kDustGreece = {161, 147, 89};
// The scrape line's colour, matched to the nearest palette entry or packed once by
// InitialiseScrapeCar.
constexpr Rgb kScratch = {80, 88, 88};
// Our own mud, the colour the stamp images' shades take.
constexpr Rgb kMud = {96, 72, 44};

// Per kind, by depth (0: 8-bit, 1: 16-bit): side cap, rear cap, band cap, side divisor, rear
// divisor. Mud's divisors are 6 throughout.
constexpr int32_t kTuning[2][kKinds][5] = {
    {{240, 80, 170, 6, 6}, {1000, 1000, 1600, 3, 6}, {400, 40, 60, 4, 8}},
    {{240, 80, 170, 6, 6}, {800, 500, 1600, 3, 8}, {170, 20, 50, 4, 8}},
};

// The two extra rear areas by car type: left x, right edge, top, bottom.
constexpr MuddyCarRect kExtraAreas[kTypes][2] = {
    {{35, 70, 225, 255}, {186, 221, 20, 49}}, {{9, 54, 38, 58}, {201, 247, 235, 255}},
    {{98, 125, 50, 96}, {127, 154, 50, 96}},  {{61, 76, 87, 123}, {77, 92, 87, 123}},
    {{206, 232, 0, 24}, {77, 92, 232, 255}},  {{81, 45, 97, 60}, {98, 45, 115, 60}},
    {{33, 59, 0, 25}, {32, 60, 229, 255}},    {{194, 222, 0, 25}, {192, 220, 230, 255}},
    {{28, 55, 3, 24}, {31, 58, 233, 255}},    {{29, 60, 226, 255}, {29, 60, 0, 29}},
    {{34, 56, 0, 28}, {33, 64, 229, 255}},    {{108, 136, 184, 205}, {111, 139, 165, 186}},
    {{0, 45, 9, 37}, {0, 45, 219, 246}},      {{35, 70, 225, 255}, {186, 221, 20, 49}},
};

// The side layout of a car type. MakeSideFrame and ApplyRegions read a vertical flag of 1 as
// "stamps grow up from the bottom edge" and a horizontal flag of 1 as "the front is at the left
// edge, nX".
struct Layout
{
    int anFlags[4]; // left vertical, left horizontal, right vertical, right horizontal
    // Logged by SetLayout when the layout is chosen.
    const char* pszMessage;
};
constexpr Layout kLayoutOriban = {{1, 1, 1, 0}, "Setting texture layout for Oriban/Pela Salma"};
constexpr Layout kLayoutHald = {{0, 0, 1, 0},
                                "Setting texture layout for HALD/MIRELA/MARKII/PIKA/ALCYNA"};
constexpr Layout kLayoutM4r = {{1, 1, 0, 1}, "Setting texture layout for M4R"};
constexpr Layout kLayoutOthers = {
    {1, 1, 0, 1}, "Setting texture layout for Lumier/Korvansaki/Arlo/KV220/Brank/Sanryu"};
constexpr Layout kLayoutUnknown = {{1, 0, 0, 0}, "Setting texture for unrecognised car"};
// Indexed by car type; SetLayout takes kLayoutUnknown for a type outside the table.
constexpr const Layout* kLayouts[kTypes] = {
    &kLayoutOriban, &kLayoutOriban, &kLayoutOthers, &kLayoutOthers, &kLayoutOthers,
    &kLayoutHald,   &kLayoutOthers, &kLayoutHald,   &kLayoutHald,   &kLayoutOthers,
    &kLayoutHald,   &kLayoutOthers, &kLayoutM4r,    &kLayoutHald};

// The body texture's day and night names, compared by TextureNamed in FindBodySurfaces; the first
// node matching either, inside the car's texture range, is the texture painted.
constexpr const char* kBodyNames[kTypes] = {"SUBBODY", "SEABODY", "SKOBODY", "QUATBOD", "RS2BODY",
                                            "ESCBODY", "MITBODY", "VWBOD",   "INTBODY", "CORBODY",
                                            "COSBOD",  "MEGBODY", "M4RBODY", "CELBOD"};
constexpr const char* kNightBodyNames[kTypes] = {
    "SUBBODYN", "SEABODYN", "SKOBODYN", "QUATBODN", "RS2BODYN", "ESCBODYN", "MITBODYN",
    "VWBODN",   "INTBODYN", "CORBODYN", "COSBODN",  "MEGBODYN", "M4RBODYN", "CELBODN"};

// The subfolder under images\Wheels from which InitialiseMuddyWheels loads the tyre images.
constexpr const char* kWheelFolders[kTypes] = {"ORI", "PEL", "BRA", "TOR", "KV2", "MK2", "KOR",
                                               "TM",  "ALI", "SAN", "DRY", "LUM", "M4R", "ALC"};
// Arch textures found by FindWheelFaces: a match on this name sets anArchTexture[0], and for every
// type but 12 it sets [1] as well.
constexpr const char* kArchNames[kTypes] = {
    "DORIGLA2", "DPELGLA2", "DBRAGLAS", "TORQDGLA", "KV2DGLAS", "DTALGLAS", "DKORGLAS",
    "TMDGLASS", "DALIGLAS", "DMERGLA2", "DRYDGLAS", "DLUMGLA2", "M4RGLASS", "DALCGLAS"};
// Only types 12 and 13 give a second arch name here; the others hold "X".
constexpr const char* kSecondArchNames[kTypes] = {"X", "X", "X", "X", "X", "X",        "X",
                                                  "X", "X", "X", "X", "X", "M4RDGLAS", "ALCGLASS"};
// The four arch frames by car type, in 1/128 of the arch texture: low U, high U, low V, high V.
constexpr int kArchFrames[kTypes][4][4] = {
    {{58, 78, 29, 45}, {58, 78, 47, 63}, {58, 78, 65, 81}, {58, 78, 83, 99}},
    {{60, 80, 31, 46}, {60, 80, 48, 63}, {60, 80, 65, 80}, {60, 80, 82, 97}},
    {{2, 20, 30, 45}, {22, 40, 30, 45}, {42, 60, 30, 45}, {62, 80, 30, 45}},
    {{45, 63, 29, 50}, {65, 83, 29, 50}, {85, 103, 29, 50}, {105, 123, 29, 50}},
    {{89, 106, 2, 20}, {89, 106, 22, 40}, {109, 126, 2, 20}, {109, 126, 22, 40}},
    {{45, 63, 33, 51}, {65, 83, 33, 51}, {85, 103, 33, 51}, {105, 123, 33, 51}},
    {{48, 66, 35, 55}, {68, 86, 35, 55}, {88, 106, 35, 55}, {108, 126, 35, 55}},
    {{29, 49, 30, 45}, {52, 72, 30, 45}, {75, 95, 30, 45}, {98, 118, 30, 45}},
    {{2, 18, 34, 52}, {22, 38, 34, 52}, {42, 58, 34, 52}, {62, 78, 34, 52}},
    {{42, 62, 61, 81}, {64, 84, 61, 81}, {86, 106, 61, 81}, {108, 128, 61, 81}},
    {{47, 68, 27, 44}, {47, 68, 46, 63}, {47, 68, 65, 82}, {47, 68, 84, 101}},
    {{44, 64, 30, 45}, {44, 64, 47, 62}, {44, 64, 64, 79}, {44, 64, 81, 96}},
    {{83, 103, 29, 49}, {105, 125, 29, 49}, {83, 103, 29, 49}, {105, 125, 29, 49}},
    {{77, 96, 85, 104}, {53, 72, 85, 104}, {53, 72, 85, 104}, {77, 96, 85, 104}},
};

// The stamp images, our own art under our own names: eight splashes of mud (laid by snow too),
// then the dust stamp. 32 x 32 8-bit images; index 0 is not painted, the others are shades.
constexpr const char* kStampFiles[kStampImages] = {
    "images\\Muddy\\Splat1.bmp", "images\\Muddy\\Splat2.bmp", "images\\Muddy\\Splat3.bmp",
    "images\\Muddy\\Splat4.bmp", "images\\Muddy\\Splat5.bmp", "images\\Muddy\\Splat6.bmp",
    "images\\Muddy\\Splat7.bmp", "images\\Muddy\\Splat8.bmp", "images\\Muddy\\DustSpot.bmp"};

// Sine of t in 4096 a turn, t from 0 to 1024, as 16.16.
int32_t SineQuarter(int t)
{
    // Example: t = 512 is an eighth of a turn, sin 45° ≈ 0.7071, giving 46341; t = 1024 gives
    // 65536.
    return static_cast<int32_t>(std::lround(std::sin(t * 6.283185307179586 / 4096.0) * 65536.0));
}

// The floor of the square root of n, and 0 for n of zero or less.
int ISqrt(int64_t n)
{
    if (n <= 0)
        return 0;
    // The double estimate may be one off for large n, and the two loops step it to the exact
    // floor: ISqrt(50) and ISqrt(49) are both 7.
    int64_t x = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (x * x > n)
        --x;
    while ((x + 1) * (x + 1) <= n)
        ++x;
    return static_cast<int>(x);
}

// ---- The tick side ----

struct TickSide
{
    // The tick writes these pending particle counts by kind and counter; MuddyCar_TakeFrame adds
    // them to the car and empties them.
    int32_t aanCounter[kKinds][kCounters];
    // The last rate given to each counter in the window, in 16.16.
    int32_t aaxRate[kKinds][kCounters];
    // Whether a rate came in this window; without one, TakeFrame keeps the car's older rate.
    BOOL aaboRate[kKinds][kCounters];
    // Corner hits from MuddyCar_CountHit, waiting for TakeFrame.
    int32_t anHits[4];
    // Set by MuddyCar_RestoreCleanCar; TakeFrame turns it into the car's boRestorePending.
    BOOL boRestore;
};
// Emptied as a whole by TakeFrame after each merge, and by ResetCar.
TickSide gaTick[kPlayers];
// Counted over all players, only for the test hooks.
int gnHits = 0;
MuddyCarHit gLastHit{};

// ---- The painting side ----

struct Canvas
{
    // A view of the locked body pixels: the first byte, the bytes from one row to the next, and
    // the size in pixels.
    uint8_t* pPixels = nullptr;
    int32_t nPitch = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    // LockCar refuses other surface depths, so only 1 or 2 reach the painting code.
    int32_t nBytes = 0; // 1 or 2
};

// One wheel of a car: the model nodes whose textures WheelPass and MuddyCar_CleanWheels switch,
// and the counts that decide its state.
struct Wheel
{
    // The first node on this wheel textured WHLNORM; its texture becomes the clean, muddy or dusty
    // tread.
    DK_MODEL_NODE* pTread = nullptr;
    // The first node textured WHLNORMB or WHLNORB, switched together with the tread.
    DK_MODEL_NODE* pBlur = nullptr;
    // Arch nodes, whose texture WheelPass swaps between anArchTexture[0] and [1].
    std::vector<DK_MODEL_NODE*> arches;
    // Arch vertices by corner, index 1 for high U plus 2 for high V; WheelPass moves each vertex's
    // UV to that corner of the current frame.
    std::array<std::vector<DK_VERTEX*>, 4> groups;
    // Exactly one of boClean, boDusty and boMuddy is TRUE, since every switch sets one and clears
    // the other two.
    BOOL boClean = TRUE;
    BOOL boDusty = FALSE;
    BOOL boMuddy = FALSE;
    // The mud and dust stages of the last WheelPass, and -1 after MuddyCar_CleanWheels.
    int nLastMud = -1;
    int nLastDust = -1;
    // The arch frame, 1..4, that WheelPass last chose; 0 before the first pass.
    int nFrame = 0;
    int32_t nMud = 0; // the counts the hand-overs brought
    int32_t nDust = 0;
    int32_t nClean = 0;
    int32_t nSeenMud = 0; // the tick's running totals at the last hand-over
    int32_t nSeenDust = 0;
    int32_t nSeenClean = 0;
};

// Everything the frame side keeps about one player's car; ResetCar returns all of it to these
// defaults.
struct Car
{
    // An index into the per-type tables; KnownType guards each lookup by type.
    int nCarType = 0;
    // TRUE once FindBodySurfaces found the body texture or a test attached a canvas; painting and
    // the 8-bit colour tables need it.
    BOOL boIdentified = FALSE;
    // Set only when that kind's colour table was built; PaintPlayer skips snow or dust without it.
    BOOL boSnowReady = FALSE;
    BOOL boDustReady = FALSE;
    // Set by any stamp or scrape; Upload clears it once the texture has been reloaded.
    BOOL boChanged = FALSE;
    // Copied from the car body each frame; it flips the side reach and holds back the rear
    // counters.
    BOOL boReversing = FALSE;
    // Set by TakeFrame from the tick's restore request; the next update call runs DoRestore before
    // any painting.
    BOOL boRestorePending = FALSE;
    // Mud arrived since the last mud pass; and on each rear counter since it was last sprayed
    // (held while the car reverses).
    BOOL boMudArrived = FALSE;
    BOOL aboRearMudArrived[2] = {FALSE, FALSE};
    // The body texture found by FindBodySurfaces; ResetCar drops the pointer without freeing the
    // texture.
    DK_TEXTURE* pTexture = nullptr;
    Canvas testCanvas; // a test's texture in place of pTexture
    // The body texture's palette, copied when the texture is found; the 8-bit remaps, stamps and
    // scrape colour index into it.
    DK_PALETTE_ENTRY aPalette[256] = {};
    // 6 for 5-6-5 pixels and 5 for 5-5-5; together with boBGR it fixes how Split, Pack and Cut
    // read a 16-bit pixel.
    int nGreenBits = 6;
    BOOL boBGR = FALSE;
    // Two 16-bit values that painting neither overwrites nor writes (see Protected); 8-bit cars
    // protect entries 0 to 4 instead.
    uint16_t auProtected[2] = {0, 1};
    // The car type's four Layout flags.
    int anLayout[4] = {};
    // As read from the region file. The left and right below are the side areas with their front
    // fifth trimmed off, used by stamps; scrapes use the untrimmed sides here.
    MuddyCarRegions regions = {};
    MuddyCarRect left = {}, right = {}; // trimmed
    // The two extra rear areas from kExtraAreas, stamped now and then by PaintMud and PaintShift.
    MuddyCarRect aExtra[2] = {};
    // Pending particles by kind and counter, added in by TakeFrame and spent by the paint passes.
    int32_t aanCounter[kKinds][kCounters] = {};
    // The latest rate for each counter, in 16.16.
    int32_t aaxRate[kKinds][kCounters] = {};
    // Stamps laid so far for each counter; once a counter reaches its kind's cap it lays no more
    // until the car is restored.
    int32_t aanLevel[kKinds][kCounters] = {};
    // Floor stamps laid so far for each kind, held under the tuning's band cap.
    int32_t anBandLevel[kKinds] = {};
    // The car's row of kTuning for its depth.
    int32_t anTuning[kKinds][5] = {};
    // Maps a palette index to another palette index, built by BuildRemap for 8-bit cars.
    uint8_t auSnowRemap[256] = {};
    uint8_t auDustRemap[256] = {};
    // 16 bits: every pixel value's shifted one, a pure function of the value, found once.
    std::vector<uint16_t> snow16, dust16;
    // The target colours ComputeSnowPalette and ComputeDustPalette picked.
    Rgb snowColour = {}, dustColour = {};
    // The scrape colour: a palette index for 8-bit cars, a packed pixel for 16-bit ones.
    uint8_t uScratchIndex = 1;
    uint16_t uScratchWord = 0;
    // Corner hits added in from the tick, spent and zeroed by ScrapePass.
    int32_t anHits[4] = {};
    // Scrapes drawn so far for each start, up to kMaxScrapes.
    int32_t anScrapes[4] = {};
    uint16_t aauStamp[kStampImages][kStampSize * kStampSize] = {}; // in the body's format
    // The whole locked texture, height times pitch bytes, as StoreCleanCar copied it; when it is
    // empty, DoRestore skips the pixel copy.
    std::vector<uint8_t> clean;
    // Counts reloads, for the tests.
    int32_t nUploads = 0;
    // The texture ids the body's nodes use: nLowNo is the lowest and nHighNo one past the highest;
    // both are 0 when there are none.
    int nLowNo = 0, nHighNo = 0;
    char szLowName[DK3D_NAME_LENGTH + 1] = {};
    char szHighName[DK3D_NAME_LENGTH + 1] = {};
    // Wheels.
    Wheel aWheels[kWheels];
    // TRUE only when wheel 0 has both a tread node and a blur node; WheelPass does nothing without
    // it.
    BOOL boWheelSwitching = FALSE;
    // Makes the next WheelPass set every arch vertex at once, instead of one vertex per group.
    BOOL boWheelRefresh = FALSE;
    // An id of -1 means none, and SetWheelTextures leaves a node's texture as it is for a negative
    // id.
    int32_t anIds[6] = {-1, -1, -1, -1, -1, -1}; // clean, blur, muddy, blur, dusty, blur
    // [0] serves arch frames 1 and 2, [1] frames 3 and 4.
    int32_t anArchTexture[2] = {-1, -1};
    // Counts WheelPass calls; it picks which vertex of each group a partial pass moves.
    int nWheelCounter = 0;
};

// The painting side, one Car for each player.
Car gaCar[kPlayers];
// The shade images as loaded, shared by every car; ConvertStamps turns them into each car's
// aauStamp.
uint8_t gaauStampShade[kStampImages][kStampSize * kStampSize] = {};
// One seed for all random draws; MuddyCar_ResetForTests and MuddyCar_SeedForTests set it so that a
// test can repeat a sequence.
unsigned int guSeed = 1;
// The slot counter of MuddyCar_UpdateAllWithWheels, taken modulo 8.
int gnFrameCounter = 0;
// The wheels variant's turns due at the next frame: the ticks run since the last hand-over.
int gnTurnsDue = 1;
// These count calls, for the test hooks.
int gnStoreCleanCarCalls = 0;
int gnInitialiseCalls = 0;
int gnDetailNodeCalls = 0;
// The test's own texture names by slot.
const char* const* gapszTestNames = nullptr;
int gnTestNames = 0;

// Every draw in the file goes through here, so adding or moving a draw shifts every later one.
int Rand()
{
    return DkRandNext(&guSeed);
}

bool ValidPlayer(int nPlayer)
{
    return nPlayer >= 0 && nPlayer < kPlayers;
}

bool KnownType(int nCarType)
{
    return nCarType >= 0 && nCarType < kTypes;
}

// ---- The region file ----

void ClampRect(MuddyCarRect& r)
{
    // Each edge is clamped to 0..256 on its own, so a rectangle may still come out empty.
    r.nX = std::clamp(r.nX, 0, kTextureSize);
    r.nRight = std::clamp(r.nRight, 0, kTextureSize);
    r.nTop = std::clamp(r.nTop, 0, kTextureSize);
    r.nBottom = std::clamp(r.nBottom, 0, kTextureSize);
}

// One field of a line: a whole number, bounded so that no sum of two overflows.
int32_t BoundedNumber(const char* psz)
{
    // strtol gives 0 when no number starts here, so a missing field reads as 0.
    const long n = std::strtol(psz, nullptr, 10);
    // With every field within ±100000, x + w and y + h fit easily in 32 bits.
    return static_cast<int32_t>(std::clamp<long>(n, -100000, 100000));
}

// The fields of a line: its first word (at most 15 characters) and the four numbers after it.
void SplitLine(const char* pszLine, char* pszName, int32_t* anNumbers)
{
    // Example: "rearhi 10 20 30 40" gives the name "REARHI" and the numbers 10, 20, 30 and 40.
    const char* p = pszLine;
    auto skipSpace = [&]
    {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
    };
    skipSpace();
    int n = 0;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p)))
    {
        // Longer words are cut to 15 characters, which leaves room for the terminator in the
        // caller's 16-byte buffer.
        if (n < 15)
            pszName[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        ++p;
    }
    pszName[n] = '\0';
    for (int k = 0; k < 4; ++k)
    {
        skipSpace();
        anNumbers[k] = BoundedNumber(p);
        // Steps over the field just read, whether or not it was a number.
        while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
    }
}

// An exact, case-sensitive match; SplitLine has already uppercased the name.
bool NameIs(const char* pszName, std::initializer_list<const char*> names)
{
    for (const char* pszAlias : names)
        if (std::strcmp(pszName, pszAlias) == 0)
            return true;
    return false;
}

void ApplyRegionLine(const char* pszLine, MuddyCarRegions& r)
{
    char szName[16];
    int32_t a[4];
    SplitLine(pszLine, szName, a);
    // The fields are x, y, width and height, made into a rectangle whose right edge is x + w and
    // whose bottom is y + h.
    const int32_t x = a[0], y = a[1], w = a[2], h = a[3];
    const MuddyCarRect rect = {x, x + w, y, y + h};
    // REAR on its own gives the whole rear panel and sets its count straight to 2. Its band is the
    // top fifth: y 100 and h 50 give band rows 100 to 110.
    if (NameIs(szName, {"REAR"}))
    {
        r.Rear = rect;
        r.nBandTop = y;
        r.nBandBottom = y + h / 5;
        r.nRear = 2;
    }
    else if (NameIs(szName, {"REARA", "REARHI"}))
    {
        // The upper part sets the top edge and puts the band across its bottom edge, a tenth of
        // its height either way: y 100 and h 50 give rows 145 to 155. Its count goes up by one, so
        // REARA and REARB together reach 2.
        r.Rear.nTop = y;
        r.nBandTop = y + h - h / 10;
        r.nBandBottom = y + h + h / 10;
        ++r.nRear;
    }
    else if (NameIs(szName, {"REARB", "REARBUMP", "REARLO"}))
    {
        // The lower part gives the rear's right and bottom edges; its own x and top are not used.
        r.Rear.nRight = x + w;
        r.Rear.nBottom = y + h;
        ++r.nRear;
    }
    else if (NameIs(szName, {"LHSBOD", "LHSBODY", "LHS", "LSIDE"}))
    {
        // The side and floor lines each set their whole rectangle and a count of 2 at once; names
        // not listed change nothing.
        r.Left = rect;
        r.nLeft = 2;
    }
    else if (NameIs(szName, {"RHSBOD", "RHSBODY", "RHS", "RSIDE"}))
    {
        r.Right = rect;
        r.nRight = 2;
    }
    else if (NameIs(szName, {"FLOORPAN", "FPAN"}))
    {
        r.Floor = rect;
        r.nFloor = 2;
    }
}

// ---- Canvas access ----

bool LockCar(Car& car, Canvas* pCanvas)
{
    // A test canvas is used as it is, with no lock and no unlock.
    if (car.testCanvas.pPixels != nullptr)
    {
        *pCanvas = car.testCanvas;
        return true;
    }
    if (car.pTexture == nullptr || car.pTexture->pSourceSurface == nullptr)
        return false;
    DK_SURFACE* pSurface = car.pTexture->pSourceSurface;
    // Only 8-bit and 16-bit surfaces can be painted; any other depth refuses the lock.
    const int nBytes = pSurface->nDepth == 8 ? 1 : pSurface->nDepth == 16 ? 2 : 0;
    if (nBytes == 0)
        return false;
    DK_SURFACE_LOCK lock{};
    if (DkLockSurface(pSurface, &lock) == nullptr)
        return false;
    pCanvas->pPixels = static_cast<uint8_t*>(lock.pPixels);
    pCanvas->nPitch = lock.nPitch;
    pCanvas->nWidth = lock.nWidth;
    pCanvas->nHeight = lock.nHeight;
    pCanvas->nBytes = nBytes;
    // A pitch shorter than a row, or an empty surface, would send GetPixel outside the buffer, so
    // the lock is released and refused.
    if (pCanvas->nPitch < pCanvas->nWidth * nBytes || pCanvas->nWidth <= 0 || pCanvas->nHeight <= 0)
    {
        DkUnlockSurface(pSurface);
        return false;
    }
    // After a success, the caller must call UnlockCar when it is done.
    return true;
}

void UnlockCar(Car& car)
{
    // Mirrors LockCar: a test canvas has nothing to release.
    if (car.testCanvas.pPixels == nullptr && car.pTexture != nullptr &&
        car.pTexture->pSourceSurface != nullptr)
        DkUnlockSurface(car.pTexture->pSourceSurface);
}

bool CarHasSurface(const Car& car)
{
    return car.testCanvas.pPixels != nullptr ||
           (car.pTexture != nullptr && car.pTexture->pSourceSurface != nullptr);
}

// Gives 8 or 16 for a test canvas, the surface's own depth otherwise, and 0 with neither. The
// colour set-up treats anything but 8 as 16-bit, while SetTuning treats anything but 16 as 8-bit.
int CarDepth(const Car& car)
{
    if (car.testCanvas.pPixels != nullptr)
        return car.testCanvas.nBytes == 1 ? 8 : 16;
    if (car.pTexture != nullptr && car.pTexture->pSourceSurface != nullptr)
        return car.pTexture->pSourceSurface->nDepth;
    return 0;
}

inline uint16_t GetPixel(const Canvas& c, int x, int y)
{
    const uint8_t* p = c.pPixels + static_cast<ptrdiff_t>(y) * c.nPitch + x * c.nBytes;
    // 16-bit pixels are stored low byte first.
    return c.nBytes == 1 ? p[0] : static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline void PutPixel(const Canvas& c, int x, int y, uint16_t v)
{
    uint8_t* p = c.pPixels + static_cast<ptrdiff_t>(y) * c.nPitch + x * c.nBytes;
    p[0] = static_cast<uint8_t>(v);
    if (c.nBytes == 2)
        p[1] = static_cast<uint8_t>(v >> 8);
}

// On 8-bit cars a pixel holding entry 0 to 4 is left alone and no entry 0 to 4 is written; on
// 16-bit cars the same holds for the two auProtected values.
inline bool Protected(const Car& car, const Canvas& c, uint16_t v)
{
    if (c.nBytes == 1)
        return v <= 4;
    return v == car.auProtected[0] || v == car.auProtected[1];
}

// ---- 16-bit fields ----

struct Fields
{
    int r, g, b;
};

Fields Split(const Car& car, uint16_t v)
{
    const int nGreenShift = 5;
    // 5-6-5 puts the high field at bit 11 and 5-5-5 at bit 10; green always starts at bit 5.
    const int nHighShift = car.nGreenBits == 6 ? 11 : 10;
    const int nGreenMask = car.nGreenBits == 6 ? 63 : 31;
    const int nHigh = (v >> nHighShift) & 31, nLow = v & 31;
    const int g = (v >> nGreenShift) & nGreenMask;
    // The high field is red unless the display is BGR. Example, 5-6-5 RGB: 0xF800 splits into red
    // 31, green 0, blue 0.
    return car.boBGR ? Fields{nLow, g, nHigh} : Fields{nHigh, g, nLow};
}

// The inverse of Split; fields must fit their widths, which Shift16 ensures by clamping.
uint16_t Pack(const Car& car, Fields f)
{
    const int nHighShift = car.nGreenBits == 6 ? 11 : 10;
    const int nHigh = car.boBGR ? f.b : f.r, nLow = car.boBGR ? f.r : f.b;
    return static_cast<uint16_t>(nHigh << nHighShift | f.g << 5 | nLow);
}

Fields Cut(const Car& car, Rgb c)
{
    // Example, 5-6-5: kMud (96, 72, 44) cuts to (12, 18, 5).
    return {c.r >> 3, car.nGreenBits == 5 ? c.g >> 3 : c.g >> 2, c.b >> 3};
}

// The 16-bit pixel moved towards the target (in its fields) by 6 / distance.
uint16_t Shift16(const Car& car, uint16_t v, Fields t)
{
    Fields c = Split(car, v);
    // 5-6-5 weighs red and blue double for the distance, as the green field is finer.
    const int k = car.nGreenBits == 6 ? 2 : 1;
    const int dr = k * (t.r - c.r), dg = t.g - c.g, db = k * (t.b - c.b);
    // Example, 5-6-5, from black toward (12, 18, 5): dr 24, dg 18, db 10, so d = ISqrt(1000) = 31.
    // The steps below give red 144 / 31 / 2 = 2, green 108 / 31 = 3 and blue 60 / 31 / 2 = 0, so
    // the result is (2, 3, 0).
    const int d = ISqrt(int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db);
    // Within 5 units of the target the pixel stays as it is, which also keeps d above zero for the
    // divisions below.
    if (d <= 5)
        return v;
    const int nGreenMax = car.nGreenBits == 6 ? 63 : 31;
    // Each field moves about 6 units along the line toward the target; red and blue have the
    // doubling taken back out.
    c.r = std::clamp(c.r + 6 * dr / d / k, 0, 31);
    c.g = std::clamp(c.g + 6 * dg / d, 0, nGreenMax);
    c.b = std::clamp(c.b + 6 * db / d / k, 0, 31);
    return Pack(car, c);
}

// ---- Colour tables ----

int NearestEntry(const DK_PALETTE_ENTRY* pPalette, Rgb c, int nSkip)
{
    // Returns -1 when every entry is skipped or lies at a squared distance of 99999 or more; on a
    // tie the lower index wins.
    int nBest = -1;
    int nBestDistance = 99999;
    for (int i = 0; i < 256; ++i)
    {
        if (i == nSkip)
            continue;
        const int dr = pPalette[i].red - c.r, dg = pPalette[i].green - c.g,
                  db = pPalette[i].blue - c.b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < nBestDistance)
        {
            nBestDistance = d;
            nBest = i;
        }
    }
    return nBest;
}

void BuildRemap(const DK_PALETTE_ENTRY* pPalette, Rgb target, bool boSnow, uint8_t* puRemap)
{
    // Each palette entry c maps to the entry nearest to its own colour moved toward the target; an
    // entry the loop skips keeps itself.
    for (int c = 0; c < 256; ++c)
    {
        puRemap[c] = static_cast<uint8_t>(c);
        const Rgb from = {pPalette[c].red, pPalette[c].green, pPalette[c].blue};
        const int dr = target.r - from.r, dg = target.g - from.g, db = target.b - from.b;
        const int d = ISqrt(int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db);
        Rgb moved = from;
        // Snow moves 20 units of 0..255 toward the target and leaves c itself out of the search,
        // so the entry changes unless it lies within 2 of the target or no entry is near enough.
        // Example: black toward (237, 235, 235) has d 408 and moves to (11, 11, 11).
        if (boSnow)
        {
            if (d <= 2)
                continue;
            moved = {from.r + 2 * dr * 10 / d, from.g + 2 * dg * 10 / d, from.b + 2 * db * 10 / d};
        }
        else if (d < 11)
            moved = target;
        else
            moved = {from.r + 3 * dr * 10 / d, from.g + 3 * dg * 10 / d, from.b + 3 * db * 10 / d};
        // Dust instead snaps to the target within distance 10 and otherwise moves 30 units, and c
        // itself may win. The moved colour is clamped to 0..255 before the search.
        moved = {std::clamp(moved.r, 0, 255), std::clamp(moved.g, 0, 255),
                 std::clamp(moved.b, 0, 255)};
        const int nBest = NearestEntry(pPalette, moved, boSnow ? c : -1);
        if (nBest < 0)
        {
            DkLog("no better colour");
            continue;
        }
        puRemap[c] = static_cast<uint8_t>(nBest);
    }
}

// Precomputes Shift16 for all 65536 pixel values, so painting looks each pixel up instead of
// taking a square root. The table holds only for this target and this car's pixel format.
void BuildShiftTable(const Car& car, Fields target, std::vector<uint16_t>& table)
{
    table.resize(65536);
    for (uint32_t v = 0; v < 65536; ++v)
        table[v] = Shift16(car, static_cast<uint16_t>(v), target);
}

// 7 in the rally school, otherwise the low four bits of the stage selection.
int Country()
{
    return GameData_IsRallySchool() ? 7 : GameData_GetByte(GD_STAGE_SELECTION) & 0x0F;
}

void ComputeSnowPalette(int nPlayer, int nCarType)
{
    Car& car = gaCar[nPlayer];
    DkLog("ComputeSnowPalette");
    // Anything but an 8-bit texture, including none found yet, builds the 16-bit table from
    // nGreenBits and boBGR.
    const bool bo8 = CarDepth(car) == 8;
    if (bo8)
    {
        DkLog("8 bit textures snow palette");
        DkLog(nCarType == 0 ? "Using Oriban Snow Colour/8 Bit Colours"
                            : "Using Non-Oriban Snow Colour/16 Bit Colours");
        car.snowColour = nCarType == 0 ? kSnow8Type0 : kSnow8Other;
    }
    else
    {
        DkLog("16 bittextures snow palette");
        car.snowColour = kSnow16;
    }
    if (!bo8)
    {
        const Fields f = Cut(car, car.snowColour);
        DkLog(DkFormatString("16 Bit RGB format : %d %d %d", f.r, f.g, f.b));
        BuildShiftTable(car, f, car.snow16);
    }
    else if (!car.boIdentified)
    {
        // An 8-bit remap needs the palette that FindBodySurfaces copies; without it the kind stays
        // not ready, and PaintPlayer never runs it.
        DKREPORT("Have not identified car surfaces");
        return;
    }
    else
        BuildRemap(car.aPalette, car.snowColour, true, car.auSnowRemap);
    car.boSnowReady = TRUE;
    DkLog("End of ComputeSnowPalette");
}

void ComputeDustPalette(int nPlayer, int nCarType)
{
    Car& car = gaCar[nPlayer];
    DkLog("Starting ComputeDustPalette");
    const bool bo8 = CarDepth(car) == 8;
    DkLog(bo8 ? "8bittextures dust palette" : "16bittextures dust palette");
    // Country 3 takes kDustAustralia, except for types 5 and 9 on 8-bit textures; every other
    // country takes kDustGreece.
    if (Country() == 3)
    {
        if (bo8 && (nCarType == 5 || nCarType == 9))
        {
            DkLog("Greece Dust Colour - as MKII in 8bit");
            car.dustColour = kDustGreece;
        }
        else
        {
            DkLog("Australia Dust Colour");
            car.dustColour = kDustAustralia;
        }
    }
    else
    {
        DkLog("Greece Dust Colour");
        car.dustColour = kDustGreece;
    }
    if (!bo8)
    {
        DkLog(DkFormatString("Dust Colour RGB : %03d %03d %03d", car.dustColour.r, car.dustColour.g,
                             car.dustColour.b));
        const Fields f = Cut(car, car.dustColour);
        DkLog(DkFormatString("16 Bit RGB format : %d %d %d", f.r, f.g, f.b));
        DkLog(DkFormatString("DustColour RGB : %02d %02d %02d", f.r, f.g, f.b));
        BuildShiftTable(car, f, car.dust16);
    }
    else if (!car.boIdentified)
    {
        DKREPORT("Have not identified car surfaces");
        return;
    }
    else
        BuildRemap(car.aPalette, car.dustColour, false, car.auDustRemap);
    car.boDustReady = TRUE;
    DkLog("End of ComputeDustPalette");
}

void InitialiseScrapeCar(int nPlayer)
{
    Car& car = gaCar[nPlayer];
    DkLog("Start of InitialiseScrapeCar");
    // Starts the scrape state afresh: pending hits and the scrape counts of each start go to zero.
    std::fill(std::begin(car.anHits), std::end(car.anHits), 0);
    std::fill(std::begin(car.anScrapes), std::end(car.anScrapes), 0);
    if (CarDepth(car) == 8)
    {
        DkLog("8 Bit Scrapes");
        const int nBest = NearestEntry(car.aPalette, kScratch, -1);
        if (nBest < 0)
            DkLog("Scratch Colour not found");
        // Entry 1 stands in when no palette entry is near enough to the scratch colour.
        car.uScratchIndex = static_cast<uint8_t>(nBest < 0 ? 1 : nBest);
    }
    else
    {
        DkLog("16 Bit Scrapes");
        const Fields f = Cut(car, kScratch);
        // 5-6-5 in BGR order: blue x 2048 + green x 32 + red; other 5-6-5: red x 2048 + ...;
        // 5-5-5: red x 1024 + green x 32 + blue.
        if (car.nGreenBits == 6)
            car.uScratchWord = static_cast<uint16_t>(car.boBGR ? f.b * 2048 + f.g * 32 + f.r
                                                               : f.r * 2048 + f.g * 32 + f.b);
        else
            car.uScratchWord = static_cast<uint16_t>(f.r * 1024 + f.g * 32 + f.b);
    }
    DkLog("End of InitialiseScrapeCar");
}

// The stamp images in the body's own format: each shade of our mud as the nearest palette
// entry (8-bit) or packed (16-bit); 0 stays "not painted".
void ConvertStamps(Car& car)
{
    const bool bo8 = CarDepth(car) == 8;
    // auShade[0] stays 0 and is never laid, because LayStamp skips stamp pixels whose shade is 0.
    uint16_t auShade[256] = {};
    for (int s = 1; s < 256; ++s)
    {
        // Shade s scales kMud by (128 + s / 2) / 255: shade 255 gives kMud itself, and shade 1
        // about half of it, (48, 36, 22).
        const Rgb c = {kMud.r * (128 + s / 2) / 255, kMud.g * (128 + s / 2) / 255,
                       kMud.b * (128 + s / 2) / 255};
        if (bo8)
        {
            // Never one of the protected entries, which a later stamp would not cover.
            int nBest = 5, nBestDistance = INT32_MAX;
            for (int i = 5; i < 256; ++i)
            {
                const int dr = car.aPalette[i].red - c.r, dg = car.aPalette[i].green - c.g,
                          db = car.aPalette[i].blue - c.b;
                const int d = dr * dr + dg * dg + db * db;
                if (d < nBestDistance)
                {
                    nBestDistance = d;
                    nBest = i;
                }
            }
            auShade[s] = static_cast<uint16_t>(nBest);
        }
        else
        {
            auShade[s] = Pack(car, Cut(car, c));
            // A shade that packs to a protected value is moved up by 2, so a stamp never writes 0,
            // 1 or 2048.
            if (auShade[s] == car.auProtected[0] || auShade[s] == car.auProtected[1])
                auShade[s] = static_cast<uint16_t>(auShade[s] + 2);
        }
    }
    for (int k = 0; k < kStampImages; ++k)
        for (int i = 0; i < kStampSize * kStampSize; ++i)
        {
            const uint8_t s = gaauStampShade[k][i];
            // Needs gaauStampShade filled first, by LoadStamps or the test hook.
            car.aauStamp[k][i] = s == 0 ? 0 : auShade[s];
        }
}

void LoadStamps()
{
    // Reloads all nine images from the disc on each call; a missing or malformed image stays all
    // zero and so lays nothing.
    for (int k = 0; k < kStampImages; ++k)
    {
        std::memset(gaauStampShade[k], 0, sizeof gaauStampShade[k]);
        void* pData = DkMallocLoadFile(kStampFiles[k], DKLF_CD);
        if (pData == nullptr)
        {
            DkLog(DkFormatString("Could not find %s", kStampFiles[k]));
            continue;
        }
        if (!ExtractPixels(pData, DkGetLastFileSize(), gaauStampShade[k], 8, kStampSize,
                           kStampSize))
        {
            DKREPORT(DkFormatString("%s is not a 32 x 32 8-bit image", kStampFiles[k]));
            std::memset(gaauStampShade[k], 0, sizeof gaauStampShade[k]);
        }
        DkHeapFree(pData);
    }
}

// ---- Painting conditions ----

bool PaintingAllowed(bool boStates)
{
    // Painting is off on palettised hardware, without 3D bitmaps, for a medium-detail car, or with
    // engine option A.
    if (DkGetHardwareType() == kPalettisedHardware || !DkGetUse3DBitmaps() || gboMediumDetailCar ||
        gboDkEngineOptionA)
        return false;
    if (boStates)
    {
        // With boStates, only display states 5 to 9 paint; MuddyCar_UpdateAll asks for this, and
        // the wheels variant does not.
        const int nState = gDispFrame.nState;
        if (nState < 5 || nState > 9)
            return false;
    }
    return true;
}

bool ReadyToPaint(int nPlayer)
{
    const Car& car = gaCar[nPlayer];
    // Painting needs the body texture found, the initialised flag set, and a surface or a test
    // canvas.
    return car.boIdentified && gboMuddyCarInitialised[nPlayer] && CarHasSurface(car);
}

// ---- Stamps ----

// A region clipped to the canvas; false when nothing of it is left.
bool Clip(const Canvas& c, const MuddyCarRect& r, MuddyCarRect* pOut)
{
    *pOut = {std::max(r.nX, 0), std::min(r.nRight, c.nWidth), std::max(r.nTop, 0),
             std::min(r.nBottom, c.nHeight)};
    // The result is the region cut to the canvas. Success also means the region's own width and
    // height are positive, which the modulo draws in DrawScrape rely on.
    return pOut->nX < pOut->nRight && pOut->nTop < pOut->nBottom;
}

// What a stamp does to the pixels under it.
enum class StampOp
{
    Copy,  // mud: the stamp's own pixels
    Remap, // snow or dust
};

// What to lay: which image, how the pixels under it change, and an optional band of thinned rows.
struct StampJob
{
    StampOp op;
    int nImage;
    const uint8_t* puRemap;              // 8-bit
    Fields target;                       // 16-bit
    const uint16_t* puRemap16 = nullptr; // 16-bit, by pixel value
    int32_t nBandTop = 0; // the rear mud band, copied every 32nd pixel; top >= bottom: none
    int32_t nBandBottom = 0;
    int nSize = kStampSize;    // a small spot lays only the stamp's middle
    bool boFixedImage = false; // dust: its one stamp, whatever the position
};

// A stamp with its top left corner at (x0, y0), clipped to the stamp, the canvas and the
// region's bottom edge.
void LayStamp(Car& car, const Canvas& c, int x0, int y0, int32_t nBottom, const StampJob& job)
{
    // A smaller stamp reads the middle of the image: size 8 gives offset 12, so image rows and
    // columns 12 to 19.
    const int nOffset = (kStampSize - job.nSize) / 2;
    const int xa = std::max(x0, 0), xb = std::min(x0 + job.nSize, c.nWidth);
    // Only the bottom is held to nBottom; the canvas bounds the other three sides.
    const int ya = std::max(y0, 0), yb = std::min({y0 + job.nSize, c.nHeight, nBottom});
    const uint16_t* puStamp = car.aauStamp[job.nImage];
    const uint8_t* puShade = gaauStampShade[job.nImage];
    for (int y = ya; y < yb; ++y)
    {
        const int sy = y - y0 + nOffset;
        const bool boBand = y >= job.nBandTop && y < job.nBandBottom;
        for (int x = xa; x < xb; ++x)
        {
            const int sx = x - x0 + nOffset;
            // The shape comes from the shade image, so a 0 there leaves the pixel alone in every
            // op.
            if (puShade[sy * kStampSize + sx] == 0)
                continue;
            // Inside the band only pixels where x * y is a multiple of 32 change, which keeps the
            // band mostly clear.
            if (boBand && (x * y) % 32 != 0)
                continue;
            const uint16_t v = GetPixel(c, x, y);
            if (Protected(car, c, v))
                continue;
            uint16_t out = v;
            if (job.op == StampOp::Copy)
                out = puStamp[sy * kStampSize + sx];
            else if (c.nBytes == 1)
                out = job.puRemap[v];
            else if (job.puRemap16 != nullptr)
                out = job.puRemap16[v];
            else
                out = Shift16(car, v, job.target);
            // A result that is a protected value is not written either.
            if (Protected(car, c, out))
                continue;
            PutPixel(c, x, y, out);
        }
    }
    // Set even when every pixel was skipped.
    car.boChanged = TRUE;
}

int Jitter()
{
    // a runs from -8 to 8 and the division truncates toward zero, so the offset stays within
    // -8..8, with small values more likely. Each call makes two draws.
    const int a = Rand() % 17 - 8;
    return a / (Rand() % 3 + 1);
}

// The rate as the side reach takes it: below 0.5 (either way) counts as 0, beyond 1.5 as 1.5.
int32_t SideRate(int32_t xRate)
{
    // Example: 0.4 (26214) counts as 0, 0.5 (32768) stays, and 2.0 is held at 1.5 (98304);
    // negative rates mirror this.
    if (xRate > -kHalf && xRate < kHalf)
        return 0;
    return std::clamp(xRate, -3 * kHalf, 3 * kHalf);
}

// Side geometry of one side (0 left, 1 right): the region, the front end, the direction along
// and across.
struct SideFrame
{
    MuddyCarRect r;
    int nFrontX;
    int nAlong;  // +1 from the left edge, -1 from the right edge
    int nEdgeY;  // the edge stamps start at
    int nAcross; // -1 growing upwards, +1 downwards
};

// Example: a horizontal flag of 1 puts the front at nX, running +1; a vertical flag of 1 starts
// stamps at the bottom edge, growing upward.
SideFrame MakeSideFrame(const Car& car, int nSide, const MuddyCarRect& r)
{
    const int nVertical = car.anLayout[nSide * 2];
    const int nHorizontal = car.anLayout[nSide * 2 + 1];
    SideFrame f;
    f.r = r;
    f.nAlong = nHorizontal == 1 ? 1 : -1;
    f.nFrontX = nHorizontal == 1 ? r.nX : r.nRight;
    f.nAcross = nVertical == 1 ? -1 : 1;
    f.nEdgeY = nVertical == 1 ? r.nBottom : r.nTop;
    return f;
}

// nStamps stamps along a side at the rate (a reach of more than 32 pixels either way). The
// number laid.
int PaintSide(Car& car, const Canvas& c, int nSide, int32_t xRate, int nStamps, StampJob job,
              bool boSnowSpots)
{
    const MuddyCarRect& region = nSide == 0 ? car.left : car.right;
    MuddyCarRect clipped;
    if (!Clip(c, region, &clipped))
        return 0;
    // A rate under 0.5 either way gives no reach, so that side gets no spray.
    int32_t xr = SideRate(xRate);
    if (car.boReversing)
        xr = -xr;
    const int nLength = region.nRight - region.nX;
    // Example: a length of 150 at rate 1.0 reaches 150 × 65536 / 45875 = 214 pixels, and at rate
    // 0.5 it reaches 107.
    const int nReach = static_cast<int>(int64_t{nLength} * xr / kPointSeven);
    // A reach of no more than one stamp width lays nothing and returns 0.
    if (std::abs(nReach) <= 32)
        return 0;
    SideFrame f = MakeSideFrame(car, nSide, region);
    // A negative reach runs from the other end.
    int nStart = f.nFrontX + f.nAlong * 16;
    int nAlong = f.nAlong;
    if (nReach < 0)
    {
        nStart = (f.nAlong == 1 ? region.nRight : region.nX) - f.nAlong * 16;
        nAlong = -f.nAlong;
    }
    const int nHeight = region.nBottom - region.nTop;
    // Example: a height of 60 at rate 1.0 spreads (60 − 12) × 65536 / 45875 = 68 rows.
    const int nSpread =
        std::max(0, static_cast<int>(int64_t{nHeight - 12} * std::abs(xr) / kPointSeven));
    constexpr int kRange = 1274;
    for (int s = 0; s < nStamps; ++s)
    {
        // t places the stamp along the reach and picks its image: stamps farther along use
        // higher-numbered splashes, 8 × t / 1274 plus 0 or 1, capped at 7.
        const int t = Rand() % kRange;
        const int nPoint = std::abs(nReach) * t / kRange;
        if (!job.boFixedImage)
            job.nImage = std::min(8 * t / kRange + Rand() % 2, 7);
        int nThisSpread = nSpread;
        // Over the first 1024 of the 1274 steps the spread rises as a sine from 0 to full, so the
        // spray starts narrow.
        if (t <= 1024)
            nThisSpread = static_cast<int>(int64_t{nSpread} * SineQuarter(t) >> 16);
        const int nAcross = nThisSpread > 0 ? Rand() % (nThisSpread + 1) : 0;
        // -16 centres the 32-pixel stamp on the chosen point.
        const int x = nStart + nAlong * nPoint - 16 + Jitter();
        const int y = f.nEdgeY + f.nAcross * nAcross - 16 + Jitter();
        LayStamp(car, c, x, y, region.nBottom, job);
        // Snow adds two 8-pixel spots for each stamp, each at a random offset within 8 pixels of
        // its place in the stamp.
        if (boSnowSpots)
        {
            StampJob spot = job;
            spot.nSize = 8;
            for (const auto& at : {std::array<int, 2>{12, 4}, std::array<int, 2>{4, 16}})
            {
                const int sx = x + at[0] + Rand() % 8;
                const int sy = y + at[1] + Rand() % 8;
                LayStamp(car, c, sx, sy, region.nBottom, spot);
            }
        }
    }
    // Returns the count asked for, stamps cut away by clipping included.
    return nStamps;
}

// One stamp at random into a region.
void StampInto(Car& car, const Canvas& c, const MuddyCarRect& region, StampJob job, int nSize)
{
    MuddyCarRect clipped;
    if (!Clip(c, region, &clipped))
        return;
    job.nSize = nSize;
    const int w = clipped.nRight - clipped.nX, h = clipped.nBottom - clipped.nTop;
    // The draws come in a fixed order: the image (unless fixed), then x, then y.
    if (!job.boFixedImage)
        job.nImage = Rand() % 8;
    // The stamp centres on a random pixel of the area, so up to half of it may fall outside the
    // area and be cut.
    const int x = clipped.nX + Rand() % w - nSize / 2;
    const int y = clipped.nTop + Rand() % h - nSize / 2;
    // Stamps into an area stay inside it.
    const int xa = std::max(x, clipped.nX), ya = std::max(y, clipped.nTop);
    const int xb = std::min(x + nSize, clipped.nRight);
    const int yb = std::min(y + nSize, clipped.nBottom);
    if (xa >= xb || ya >= yb)
        return;
    // Lay it through a canvas cut to the area.
    Canvas cut = c;
    // Moving the canvas origin to the area's corner turns LayStamp's canvas clip into a clip to
    // the area.
    cut.pPixels =
        c.pPixels + static_cast<ptrdiff_t>(clipped.nTop) * c.nPitch + clipped.nX * c.nBytes;
    cut.nWidth = clipped.nRight - clipped.nX;
    cut.nHeight = clipped.nBottom - clipped.nTop;
    // The band rows move into the cut canvas's coordinates.
    job.nBandTop -= clipped.nTop;
    job.nBandBottom -= clipped.nTop;
    LayStamp(car, cut, x - clipped.nX, y - clipped.nTop, cut.nHeight, job);
}

// The rear spray: nStamps stamps across the rear panel less 12 pixels at top and bottom.
void PaintRear(Car& car, const Canvas& c, int32_t xRate, int nStamps, StampJob job, bool boBand,
               bool boRateFirst)
{
    const MuddyCarRect& rear = car.regions.Rear;
    MuddyCarRect clipped;
    if (!Clip(c, rear, &clipped))
        return;
    // Mud (boRateFirst) scales its reach by the rate, up to 1.0. Snow and dust reach the full
    // width at any rate of 0.5 or more.
    int32_t xr = xRate < kHalf ? 0 : std::min(xRate, kOne);
    if (!boRateFirst)
        xr = xRate < kHalf ? 0 : kOne;
    const int nWidth = rear.nRight - rear.nX;
    const int nReach =
        boRateFirst ? static_cast<int>(int64_t{nWidth} * xr / kPointSeven) : (xr == 0 ? 0 : nWidth);
    if (nReach <= 32)
        return;
    // Stamps keep 12 pixels clear of the top and bottom; a panel of 24 rows or fewer gets none.
    const int nTop = rear.nTop + 12, nBottom = rear.nBottom - 12;
    const int nHeight = nBottom - nTop;
    if (nHeight <= 0)
        return;
    const int nSpread =
        std::max(1, static_cast<int>(int64_t{nHeight} * 2 / 3 * std::max(xr, kHalf) / kPointNine));
    constexpr int kRange = 3500;
    if (boBand)
    {
        job.nBandTop = car.regions.nBandTop;
        job.nBandBottom = car.regions.nBandBottom;
    }
    for (int s = 0; s < nStamps; ++s)
    {
        const int t = Rand() % kRange;
        const int nPoint = std::min(nReach, nWidth) * t / kRange;
        if (!job.boFixedImage)
            job.nImage = std::min(8 * t / kRange + Rand() % 2, 7);
        int nThisSpread = nSpread;
        if (t <= 1024)
            nThisSpread = std::max(1, static_cast<int>(int64_t{nSpread} * SineQuarter(t) >> 16));
        const int x = rear.nX + nPoint - 16 + Jitter();
        // Stamps drop within the spread or the inner height, whichever is smaller.
        const int nDown = Rand() % std::min(nThisSpread, nHeight);
        const int y = nTop + nDown - 16 + Jitter();
        if (boBand)
        {
            // A stamp whose top or bottom row lands in the band is dropped nine times in ten; Rand
            // is drawn only for such stamps.
            const bool boTopIn = y >= job.nBandTop && y < job.nBandBottom;
            const bool boBottomIn = y + 31 >= job.nBandTop && y + 31 < job.nBandBottom;
            if ((boTopIn || boBottomIn) && Rand() % 10 != 0)
                continue;
        }
        LayStamp(car, c, x, y, rear.nBottom, job);
    }
}

// Mud counters count particles; a stamp takes six. A pass lays the stamps each counter holds and
// keeps what is short of a stamp for the next, and while the car reverses the rear's counters
// wait for the first pass after it: the mud laid is the same however the ticks fall into frames.
constexpr int32_t kMudPerStamp = 6;

// The whole stamps a counter of n holds at nPer a stamp, taken from it and added to its level.
int TakeStamps(int32_t& n, int32_t& level, int32_t nPer)
{
    // Example: 20 particles at 6 a stamp give 3 stamps, leave 2 in the counter and add 3 to the
    // level.
    const int nStamps = n / nPer;
    level += nStamps;
    n -= nStamps * nPer;
    return nStamps;
}

// Lays mud: the side counters spray along their side, the rear counters across the rear panel,
// with occasional extra-area and floor stamps.
void PaintMud(Car& car, const Canvas& c)
{
    int32_t* n = car.aanCounter[MUDDY_MUD];
    // The rear counters count only while moving forward, and only once one of them holds a whole
    // stamp.
    const bool boRearDue = !car.boReversing && (n[2] >= kMudPerStamp || n[3] >= kMudPerStamp);
    // With no fresh mud and nothing due at the rear, the pass returns before any draw.
    if (!car.boMudArrived && !boRearDue)
        return;
    const int32_t* caps = car.anTuning[MUDDY_MUD];
    int32_t* level = car.aanLevel[MUDDY_MUD];
    const int32_t* rate = car.aaxRate[MUDDY_MUD];
    StampJob job{StampOp::Copy, 0, nullptr, {}};
    // A counter at its cap takes no more.
    for (int side = 0; side < 2; ++side)
        if (n[side] > 0 && level[side] >= caps[0])
            n[side] = 0;
        else if (n[side] > 0)
            PaintSide(car, c, side, rate[side], TakeStamps(n[side], level[side], kMudPerStamp), job,
                      false);
    // While the car reverses, the rear counters and their arrival flags are kept for the first
    // forward pass.
    if (!car.boReversing)
        for (int k = 2; k < 4; ++k)
        {
            BOOL& boArrived = car.aboRearMudArrived[k - 2];
            if (n[k] > 0 && level[k] >= caps[1])
                n[k] = 0;
            else if (n[k] > 0)
            {
                // Mud uses the rate-scaled reach and keeps the band thinned.
                PaintRear(car, c, rate[k], TakeStamps(n[k], level[k], kMudPerStamp), job, true,
                          true);
                // Fresh mud on a rear counter puts one stamp into an extra area, one time in ten:
                // counter 2 into aExtra[1], counter 3 into aExtra[0].
                if (boArrived && Rand() % 10 == 0)
                    StampInto(car, c, car.aExtra[k == 2 ? 1 : 0], job, kStampSize);
            }
            // Cleared for each rear counter on every forward pass, whether it was stamped or not.
            boArrived = FALSE;
        }
    // Each side whose rate is above 0.5 adds one floor stamp while the band level is under its
    // cap, so a pass lays up to two.
    if (car.boMudArrived)
        for (int side = 0; side < 2; ++side)
            if (rate[side] > kHalf && car.anBandLevel[MUDDY_MUD] < caps[2])
            {
                StampInto(car, c, car.regions.Floor, job, kStampSize);
                ++car.anBandLevel[MUDDY_MUD];
            }
    // Cleared even while reversing; the rear flags carry the rear's arrivals.
    car.boMudArrived = FALSE;
}

// Called whenever mud reaches a counter; counters 2 and 3 also set their rear flag.
void NoteMudArrived(Car& car, int nCounter)
{
    car.boMudArrived = TRUE;
    if (nCounter >= 2)
        car.aboRearMudArrived[nCounter - 2] = TRUE;
}

// Snow and dust: the colours under the stamps shift towards the kind's colour.
void PaintShift(Car& car, const Canvas& c, int nKind)
{
    int32_t* n = car.aanCounter[nKind];
    const int32_t* t = car.anTuning[nKind];
    int32_t* level = car.aanLevel[nKind];
    const int32_t* rate = car.aaxRate[nKind];
    const bool boSnow = nKind == MUDDY_SNOW;
    // 8-bit cars use the palette remap; 16-bit cars use the prebuilt table when it is there, or
    // else Shift16 toward the cut colour for each pixel.
    StampJob job{StampOp::Remap, 0, boSnow ? car.auSnowRemap : car.auDustRemap,
                 Cut(car, boSnow ? car.snowColour : car.dustColour)};
    const std::vector<uint16_t>& lut = boSnow ? car.snow16 : car.dust16;
    if (lut.size() == 65536)
        job.puRemap16 = lut.data();
    // Snow lays the varying splash images, with spots; dust always lays the dust stamp.
    job.boFixedImage = !boSnow;
    job.nImage = kDustStamp;
    const int nDivSide = t[3], nDivRear = t[4];
    // Each side lays counter / side divisor stamps while it is under the side cap.
    for (int side = 0; side < 2; ++side)
        if (level[side] < t[0] && n[side] > 0)
            PaintSide(car, c, side, rate[side], TakeStamps(n[side], level[side], nDivSide), job,
                      boSnow);
    // One floor stamp per pass when either side's rate is above 0.5, up to the band cap.
    if ((rate[0] > kHalf || rate[1] > kHalf) && car.anBandLevel[nKind] < t[2])
    {
        StampInto(car, c, car.regions.Floor, job, kStampSize);
        ++car.anBandLevel[nKind];
    }
    for (int k = 2; k < 4; ++k)
        if (level[k] < t[1] && n[k] > 0 && rate[k] >= kHalf)
        {
            // Example: 20 particles with a rear divisor of 8 lay 2 stamps.
            const int nStamps = n[k] / nDivRear;
            PaintRear(car, c, rate[k], nStamps, job, false, false);
            level[k] += nStamps;
            if (Rand() % 5 == 0)
                StampInto(car, c, car.aExtra[0], job, 8);
        }
    // Every counter is empty after the pass, so particles short of a stamp are dropped, unlike
    // mud's.
    std::fill(n, n + kCounters, 0);
}

// ---- Scrapes ----

void DrawScrape(Car& car, const Canvas& c, int nStart)
{
    // Starts 0 and 2 scrape the left side and 1 and 3 the right; the untrimmed side regions are
    // used.
    const int nSide = nStart == 0 || nStart == 2 ? 0 : 1;
    const MuddyCarRect& region = nSide == 0 ? car.regions.Left : car.regions.Right;
    MuddyCarRect clip;
    if (!Clip(c, region, &clip))
        return;
    const int nLength = region.nRight - region.nX;
    const int nHeight = region.nBottom - region.nTop;
    const SideFrame f = MakeSideFrame(car, nSide, region);
    // Starts 0 and 1 begin at the front and run backwards, 2 and 3 the reverse.
    const bool boFromFront = nStart < 2;
    const int nEdgeX = boFromFront ? f.nFrontX : (f.nAlong == 1 ? region.nRight : region.nX);
    const int nDir = boFromFront ? f.nAlong : -f.nAlong;
    // The offset from the middle row: a random row of the height divided by 3 to 9, with a random
    // sign, then turned to the side's across direction.
    int r = Rand() % nHeight;
    r /= Rand() % 7 + 3;
    if (Rand() % 2)
        r = -r;
    r *= f.nAcross;
    // One draw a statement: the order of two in one expression is the compiler's.
    const int nAlong = Rand() % (2 * nLength);
    // The start lies between a twentieth of the length and about seven tenths of it past the
    // chosen edge.
    const int x0 = nEdgeX + nDir * (nAlong / (Rand() % 3 + 3) + nLength / 20);
    const int y0 = f.nEdgeY + nHeight * f.nAcross / 2 + r;
    // The scrape runs 15 to 64 pixels further in the same direction; its end row is a fifth of r
    // plus up to 3 rows off the start row.
    const int x1 = x0 + nDir * (Rand() % 50 + 15);
    const int y1 = y0 + r / 5 + f.nAcross * (Rand() % 4);
    // One pixel for each column, the row following the line from y0 to y1.
    const int nSteps = std::abs(x1 - x0);
    auto plot = [&](int x, int y)
    {
        // Pixels outside the clipped side region, or holding a protected value, are skipped.
        if (x < clip.nX || x >= clip.nRight || y < clip.nTop || y >= clip.nBottom)
            return;
        const uint16_t v = GetPixel(c, x, y);
        if (Protected(car, c, v))
            return;
        PutPixel(c, x, y, c.nBytes == 1 ? car.uScratchIndex : car.uScratchWord);
    };
    int nThick = Rand() % 5 + 3;
    int nChoice = Rand() % 5;
    for (int i = 0; i < nSteps; ++i)
    {
        const int x = x0 + nDir * i;
        const int y = y0 + (y1 - y0) * i / nSteps;
        plot(x, y);
        // After the fifth step, every 3 to 7 steps the line thickens: choices 0 and 1 add the row
        // below, 2 adds both rows, 3 and 4 add the row above.
        if (--nThick < 1 && i > 4)
        {
            if (nChoice <= 2)
                plot(x, y + 1);
            if (nChoice > 1)
                plot(x, y - 1);
            nThick = Rand() % 5 + 3;
            nChoice = Rand() % 5;
        }
    }
    // Set even when nothing was plotted.
    car.boChanged = TRUE;
}

void ScrapePass(Car& car, const Canvas& c)
{
    for (int i = 0; i < 4; ++i)
    {
        // Each corner's hits are taken and zeroed on every pass; 3 or more draw one scrape, and
        // fewer are dropped.
        const int n = car.anHits[i];
        car.anHits[i] = 0;
        // The corner number serves as the scrape's start.
        if (n / 3 >= 1 && car.anScrapes[i] < kMaxScrapes)
        {
            ++car.anScrapes[i];
            DrawScrape(car, c, i);
        }
    }
}

// ---- Upload ----

void Upload(int nPlayer)
{
    Car& car = gaCar[nPlayer];
    // A z-bufferless device never reloads, and boChanged stays set.
    if (!PaintingAllowed(false) || DkIsZBufferlessDevice())
        return;
    // There is nothing to send unless painting changed the texture.
    if (!car.boChanged || !car.boIdentified || !gboMuddyCarInitialised[nPlayer])
        return;
    // A test canvas counts an upload without touching any texture.
    if (car.testCanvas.pPixels != nullptr)
    {
        ++car.nUploads;
        car.boChanged = FALSE;
        return;
    }
    // Without a live handle or texture object, the change stays pending for a later call.
    if (car.pTexture == nullptr || car.pTexture->uHandle == 0 ||
        car.pTexture->lpTexture2 == nullptr)
        return;
    DkReloadTexture(car.pTexture);
    ++car.nUploads;
    car.boChanged = FALSE;
}

void PaintPlayer(int nPlayer, bool boMudSnow, bool boScrapes, bool boDust)
{
    Car& car = gaCar[nPlayer];
    Canvas c;
    // One lock serves every job the call asks for; if the lock fails, nothing runs.
    if (!LockCar(car, &c))
        return;
    // Mud is laid before snow shifts colours, so snow can shift freshly laid mud.
    if (boMudSnow)
    {
        PaintMud(car, c);
        if (car.boSnowReady)
            PaintShift(car, c, MUDDY_SNOW);
    }
    if (boScrapes)
        ScrapePass(car, c);
    if (boDust && car.boDustReady)
        PaintShift(car, c, MUDDY_DUST);
    UnlockCar(car);
}

// ---- Restore ----

void ZeroDeposits(Car& car)
{
    // Drops pending deposits, rates, stamp levels, floor levels and arrival flags, so the caps
    // count from zero again.
    std::memset(car.aanCounter, 0, sizeof car.aanCounter);
    std::memset(car.aaxRate, 0, sizeof car.aaxRate);
    std::memset(car.aanLevel, 0, sizeof car.aanLevel);
    std::memset(car.anBandLevel, 0, sizeof car.anBandLevel);
    car.boMudArrived = FALSE;
    car.aboRearMudArrived[0] = car.aboRearMudArrived[1] = FALSE;
}

void DoRestore(int nPlayer)
{
    Car& car = gaCar[nPlayer];
    DkLog(DkFormatString("gNumberOfPlayers %d  gpCleanCarTexture0 %d  1 %d  2 %d  3 %d",
                         gNumberOfPlayers, car.clean.empty() ? 0 : 1, car.clean.empty() ? 0 : 1,
                         car.clean.size() > 65536 ? 1 : 0, car.clean.size() > 65536 ? 1 : 0));
    // The pixels come back only in single-player games with a stored copy; the other resets below
    // happen either way.
    if (gNumberOfPlayers == 1 && !car.clean.empty())
    {
        Canvas c;
        if (!LockCar(car, &c))
            DkLog(DkFormatString("pBodySurface[nPlayer]->lpSurface was 0 so didn't clean texture"));
        else
        {
            DkLog(c.nBytes == 1 ? "Starting restored texture 8 bit"
                                : "Starting restored texture 16 bit");
            const size_t uBytes = static_cast<size_t>(c.nHeight) * c.nPitch;
            // The copy must match height × pitch of the present lock; otherwise it is not applied.
            if (uBytes == car.clean.size())
                std::memcpy(c.pPixels, car.clean.data(), uBytes);
            else
                DKREPORT("The body texture changed size since its clean copy");
            UnlockCar(car);
            DkLog("Ended restored texture");
        }
    }
    // Deposits, hits and wheel counts are cleared whether or not the pixels were restored.
    ZeroDeposits(car);
    std::fill(std::begin(car.anHits), std::end(car.anHits), 0);
    for (Wheel& w : car.aWheels)
        w.nMud = w.nDust = w.nClean = 0;
    MuddyCar_CleanWheels(nPlayer);
    // Marks the texture for upload, so that the restored pixels are sent.
    if (!GameData_IsRallySchool() && PaintingAllowed(false))
        car.boChanged = TRUE;
}

// ---- Body search ----

const char* TextureName(int nSlot)
{
    // Test names, when set, replace the engine's table entirely.
    if (gapszTestNames != nullptr)
        return nSlot >= 0 && nSlot < gnTestNames ? gapszTestNames[nSlot] : nullptr;
    if (d3d == nullptr || nSlot < 0 || nSlot >= DK_MAX_TEXTURES ||
        d3d->apTextures[nSlot] == nullptr)
        return nullptr;
    // The name lives in one static buffer that the next call overwrites, so callers must use or
    // copy it at once.
    static char szName[DK3D_NAME_LENGTH + 1];
    // Engine names fill DK3D_NAME_LENGTH bytes and may lack a terminator, so one is added to the
    // copy.
    std::memcpy(szName, d3d->apTextures[nSlot]->szName, DK3D_NAME_LENGTH);
    szName[DK3D_NAME_LENGTH] = '\0';
    return szName;
}

// Uppercases only the texture's name, so pszName must already be uppercase.
bool TextureNamed(int nSlot, const char* pszName)
{
    const char* pszHas = TextureName(nSlot);
    // An empty or out-of-range slot, a negative id included, never matches.
    if (pszHas == nullptr)
        return false;
    char szUpper[DK3D_NAME_LENGTH + 1];
    size_t i = 0;
    for (; i < DK3D_NAME_LENGTH && pszHas[i] != '\0'; ++i)
        szUpper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(pszHas[i])));
    szUpper[i] = '\0';
    return std::strcmp(szUpper, pszName) == 0;
}

// Calls fn(node) for every face group of every level of the actor's model, then its children
// and their siblings, depth first. Actors nest at most as deep as the actor table allows.
template <typename Fn> void ForEachNode(DK_ACTOR* pActor, Fn&& fn, int nDepth = 0)
{
    // Siblings run in this loop at the same depth; children go one level deeper, up to 64 levels.
    for (; pActor != nullptr && nDepth < 64; pActor = pActor->pNext)
    {
        if (pActor->pObject != nullptr && pActor->uType == DK_ACTOR_MODEL)
        {
            auto* pModel = static_cast<DK_MODEL*>(pActor->pObject);
            // Every level of the model is visited, not just one.
            for (DK_MODEL_LEVEL& level : pModel->aLevels)
                for (DK_MODEL_NODE* pNode = level.pFirstNode; pNode != nullptr;
                     pNode = pNode->pNext)
                    fn(pActor, pNode);
        }
        ForEachNode(pActor->pChild, fn, nDepth + 1);
    }
}

DK_ACTOR* CarBodyActor(int nPlayer)
{
    // Players beyond the loaded cars have no body actor.
    return nPlayer < MAX_LOADED_CARS ? gaLoadedCar[nPlayer].paCar : nullptr;
}

void FindTextureRange(int nPlayer)
{
    Car& car = gaCar[nPlayer];
    car.nLowNo = car.nHighNo = 0;
    car.szLowName[0] = car.szHighName[0] = '\0';
    DK_ACTOR* pBody = CarBodyActor(nPlayer);
    if (pBody == nullptr)
        return;
    // Example: body nodes using ids 40 to 57 give nLowNo 40 and nHighNo 58; negative ids are
    // ignored.
    int nLow = INT32_MAX, nHigh = -1;
    ForEachNode(pBody,
                [&](DK_ACTOR*, DK_MODEL_NODE* pNode)
                {
                    if (pNode->nTexture >= 0)
                    {
                        nLow = std::min(nLow, pNode->nTexture);
                        nHigh = std::max(nHigh, pNode->nTexture);
                    }
                });
    // With no textured node the range stays 0 to 0, and FindBodySurfaces then rejects every match.
    if (nHigh < 0)
        return;
    car.nLowNo = nLow;
    car.nHighNo = nHigh + 1;
    if (const char* psz = TextureName(nLow))
        std::snprintf(car.szLowName, sizeof car.szLowName, "%s", psz);
    if (const char* psz = TextureName(nHigh))
        std::snprintf(car.szHighName, sizeof car.szHighName, "%s", psz);
}

void FindBodySurfaces(int nPlayer)
{
    Car& car = gaCar[nPlayer];
    // Relies on FindTextureRange having run, as InitialiseMuddyCar does, since the range check
    // below uses its result.
    if (!KnownType(car.nCarType) || d3d == nullptr)
        return;
    DK_ACTOR* pBody = CarBodyActor(nPlayer);
    ForEachNode(
        pBody,
        [&](DK_ACTOR*, DK_MODEL_NODE* pNode)
        {
            const int nId = pNode->nTexture;
            // The first accepted node wins; every later node returns at once.
            if (car.boIdentified || nId < 0 || nId >= DK_MAX_TEXTURES)
                return;
            if (!TextureNamed(nId, kBodyNames[car.nCarType]) &&
                !TextureNamed(nId, kNightBodyNames[car.nCarType]))
                return;
            // A matching name outside the car's own id range is rejected and logged.
            if (nId < car.nLowNo || nId >= car.nHighNo)
            {
                DkLog(DkFormatString("Rejected surface with texture id : %d  Name : %s", nId,
                                     TextureName(nId)));
                return;
            }
            DK_TEXTURE* pTexture = d3d->apTextures[nId];
            // A texture without its source surface cannot be painted, so the search goes on.
            if (pTexture->pSourceSurface == nullptr)
                return;
            car.pTexture = pTexture;
            std::memcpy(car.aPalette, pTexture->pSourceSurface->aPalette, sizeof car.aPalette);
            car.boIdentified = TRUE;
            DkLog(DkFormatString("pBodySurface %d  nPlayer %d TextureID %d", 1, nPlayer, nId));
            const DK_RECT& rect = pTexture->pSourceSurface->rect;
            // A size other than 256 × 256 is reported but still used; regions stay clamped to 256.
            if (rect.w != kTextureSize || rect.h != kTextureSize)
                DKREPORT(DkFormatString("The body texture of player %d is %d x %d, not "
                                        "256 x 256",
                                        nPlayer, rect.w, rect.h));
        });
}

// ---- Wheels ----

void SetWheelTextures(Wheel& w, int32_t nTread, int32_t nBlur)
{
    // A negative id leaves the node's texture as it was, so a missing image keeps the previous
    // look.
    if (w.pTread != nullptr && nTread >= 0)
        w.pTread->nTexture = nTread;
    if (w.pBlur != nullptr && nBlur >= 0)
        w.pBlur->nTexture = nBlur;
}

DK_TEXTURE* LoadWheelImage(const char* pszFolder, const char* pszFile)
{
    char szPath[128];
    std::snprintf(szPath, sizeof szPath, "images\\Wheels\\%s\\%s", pszFolder, pszFile);
    void* pData = DkMallocLoadFile(szPath, DKLF_CD);
    if (pData == nullptr)
        return nullptr;
    // The source pixels are kept with the texture, and the file buffer is freed once converted.
    DK_TEXTURE* pTexture = DkImageToTexture(pData, DkGetLastFileSize(), ITT_BMP | ITT_KEEP_SOURCE);
    DkHeapFree(pData);
    return pTexture;
}

void FindWheelFaces(int nPlayer, DK_ACTOR* pBody)
{
    Car& car = gaCar[nPlayer];
    const int nType = car.nCarType;
    // Every wheel is emptied first, so no nodes from an earlier model remain.
    for (Wheel& w : car.aWheels)
        w = Wheel{};
    if (pBody == nullptr)
        return;
    bool boFirstArch = false;
    for (DK_ACTOR* pChild = pBody->pChild; pChild != nullptr; pChild = pChild->pNext)
    {
        // Children whose id attribute is 1 to 4 become wheels 0 to 3; other children are skipped.
        const int nAttribute = static_cast<int>(pChild->uId & DK_ACTOR_ID_MASK);
        if (nAttribute < 1 || nAttribute > 4 || pChild->pObject == nullptr ||
            pChild->uType != DK_ACTOR_MODEL)
            continue;
        Wheel& w = car.aWheels[nAttribute - 1];
        auto* pModel = static_cast<DK_MODEL*>(pChild->pObject);
        for (DK_MODEL_LEVEL& level : pModel->aLevels)
            for (DK_MODEL_NODE* pNode = level.pFirstNode; pNode != nullptr; pNode = pNode->pNext)
            {
                const int nId = pNode->nTexture;
                if (TextureNamed(nId, "WHLNORM"))
                {
                    // Each wheel keeps its first tread node; the first tread id found sets
                    // anIds[0] only while it is still -1, so a loaded image keeps its slot.
                    if (w.pTread == nullptr)
                        w.pTread = pNode;
                    if (car.anIds[0] < 0)
                        car.anIds[0] = nId;
                }
                else if (TextureNamed(nId, "WHLNORMB") || TextureNamed(nId, "WHLNORB"))
                {
                    if (w.pBlur == nullptr)
                        w.pBlur = pNode;
                    if (car.anIds[1] < 0)
                        car.anIds[1] = nId;
                }
                else if (KnownType(nType) && (TextureNamed(nId, kArchNames[nType]) ||
                                              TextureNamed(nId, kSecondArchNames[nType])))
                {
                    if (TextureNamed(nId, kArchNames[nType]))
                    {
                        if (!boFirstArch)
                            DkLog(DkFormatString("Found 0,1 : %d", nId));
                        boFirstArch = true;
                        car.anArchTexture[0] = nId;
                        // For every type but 12, a match on the first name sets both arch slots.
                        if (nType != 12)
                        {
                            car.anArchTexture[1] = nId;
                            DkLog(DkFormatString("Not M4R so 2,3 same as 0,1 : %d", nId));
                        }
                    }
                    else
                    {
                        car.anArchTexture[1] = nId;
                        DkLog(DkFormatString("Found 2, 3 : %d", nId));
                    }
                    w.arches.push_back(pNode);
                }
            }
    }
    // Car type 12's second arch texture may be on no wheel: the whole texture list is searched.
    if (nType == 12 && car.anArchTexture[1] < 0)
        for (int i = 0; i < DK_MAX_TEXTURES; ++i)
            if (TextureNamed(i, kSecondArchNames[12]))
            {
                car.anArchTexture[1] = i;
                DkLog(DkFormatString("Found 2, 3 : %d", i));
                break;
            }
    // With no second arch texture, the first one serves frames 3 and 4 too.
    if (car.anArchTexture[1] < 0)
        car.anArchTexture[1] = car.anArchTexture[0];
    // Each arch vertex joins the corner group of its U and V: within 5/128 of the lowest or not.
    for (int nWheel = 0; nWheel < kWheels; ++nWheel)
    {
        Wheel& w = car.aWheels[nWheel];
        // The lowest U and V over all of the wheel's arch vertices, in 1/128 of the texture.
        float fMinU = 1e30f, fMinV = 1e30f;
        for (DK_MODEL_NODE* pNode : w.arches)
            for (int i = 0; i < pNode->nNumVertices && pNode->pVertices != nullptr; ++i)
            {
                fMinU = std::min(fMinU, pNode->pVertices[i].u * 128.0f);
                fMinV = std::min(fMinV, pNode->pVertices[i].v * 128.0f);
            }
        bool boReported = false;
        for (DK_MODEL_NODE* pNode : w.arches)
            for (int i = 0; i < pNode->nNumVertices && pNode->pVertices != nullptr; ++i)
            {
                DK_VERTEX& v = pNode->pVertices[i];
                // Example: with the lowest U at 58/128, a vertex at 61/128 joins the low-U groups
                // and one at 78/128 the high-U groups.
                const bool boHighU = !(v.u * 128.0f - fMinU <= 5.0f);
                const bool boHighV = !(v.v * 128.0f - fMinV <= 5.0f);
                auto& group = w.groups[(boHighU ? 1 : 0) + (boHighV ? 2 : 0)];
                if (group.size() >= kGroupVertices)
                {
                    if (!boReported)
                        DKREPORT(DkFormatString("Wheel %d of player %d: a corner group holds "
                                                "more than %d arch vertices, the rest left out",
                                                nWheel, nPlayer, kGroupVertices));
                    boReported = true;
                    continue;
                }
                group.push_back(&v);
            }
    }
    // Switching needs wheel 0's tread and blur; the other wheels are not checked.
    if (car.aWheels[0].pTread != nullptr && car.aWheels[0].pBlur != nullptr)
        car.boWheelSwitching = TRUE;
    else
        DKREPORT("Failed to locate wheel segments no wheel texture switches");
}

// The car type's four arch frames as texture coordinates: low V, high V, low U, high U.
void LogArchFrames(int nCarType)
{
    // Logging only: the frames as fractions of the texture.
    const int(&f)[4][4] = kArchFrames[nCarType];
    auto at = [&f](int nFrame, int nColumn) { return f[nFrame][nColumn] / 128.0; };
    DkLog(DkFormatString("fMudLowV1, fMudLowV2, fMudLowV3, fMudLowV4 %f, %f, %f, %f", at(0, 2),
                         at(1, 2), at(2, 2), at(3, 2)));
    DkLog(DkFormatString("fMudHighV1, fMudHighV2, fMudHighV3, fMudHighV4 %f, %f, %f, %f", at(0, 3),
                         at(1, 3), at(2, 3), at(3, 3)));
    DkLog(DkFormatString("fMudLowU1, fMudLowU2, fMudLowU3, fMudLowU4 %f, %f, %f, %f", at(0, 0),
                         at(1, 0), at(2, 0), at(3, 0)));
    DkLog(DkFormatString("fMudHighU1, fMudHighU2, fMudHighU3, fMudHighU4 %f, %f, %f, %f", at(0, 1),
                         at(1, 1), at(2, 1), at(3, 1)));
}

void InitialiseMuddyWheels(int nPlayer)
{
    Car& car = gaCar[nPlayer];
    DkLog("InitialiseMuddyWheels : nPlayer");
    // Every id and arch texture is cleared before loading, so a failed load leaves -1.
    car.boWheelSwitching = FALSE;
    std::fill(std::begin(car.anIds), std::end(car.anIds), -1);
    car.anArchTexture[0] = car.anArchTexture[1] = -1;
    if (!KnownType(car.nCarType))
    {
        DkLog(DkFormatString("No wheel switching for car type %d", car.nCarType));
        for (Wheel& w : car.aWheels)
            w = Wheel{};
        return;
    }
    // The tyre type comes from the car body; in the attract demo it comes from the country
    // instead, 0 and 3 giving 1, 4 giving 3 and others 2.
    int nTyre = nPlayer < MAX_CARS ? gaCarBody[nPlayer].TyreType : 0;
    if (GameData_IsAttractDemo())
    {
        const int nCountry = Country();
        nTyre = nCountry == 0 || nCountry == 3 ? 1 : nCountry == 4 ? 3 : 2;
    }
    DkLog(DkFormatString("Tyre Type Selected : %d", nTyre));
    LogArchFrames(car.nCarType);
    const char* pszFolder = kWheelFolders[car.nCarType];
    // A loaded texture's slot number is its id; a failed load gives -1.
    auto id = [](DK_TEXTURE* p) { return p != nullptr ? static_cast<int32_t>(p->uSlot) : -1; };
    // Low-profile tyres (0 or 3) load all six images. Normal tyres load only the four dirty ones
    // and take the clean tread and blur from the model's own textures.
    if (nTyre == 0 || nTyre == 3)
    {
        DkLog("Loading Low Profile Tyre Images");
        car.anIds[0] = id(LoadWheelImage(pszFolder, "WhlLow.bmp"));
        car.anIds[1] = id(LoadWheelImage(pszFolder, "WhlLowB.bmp"));
        car.anIds[2] = id(LoadWheelImage(pszFolder, "WhlLMud.bmp"));
        car.anIds[3] = id(LoadWheelImage(pszFolder, "WhlLMudB.bmp"));
        car.anIds[4] = id(LoadWheelImage(pszFolder, "WhlLDust.bmp"));
        car.anIds[5] = id(LoadWheelImage(pszFolder, "WhlLDusB.bmp"));
    }
    else
    {
        DkLog("Loading Normal Profile Tyre Images");
        car.anIds[2] = id(LoadWheelImage(pszFolder, "WhlNMud.bmp"));
        car.anIds[3] = id(LoadWheelImage(pszFolder, "WhlNMudB.bmp"));
        car.anIds[4] = id(LoadWheelImage(pszFolder, "WhlNDust.bmp"));
        car.anIds[5] = id(LoadWheelImage(pszFolder, "WhlNDusB.bmp"));
    }
    const int32_t anLoaded[6] = {car.anIds[0], car.anIds[1], car.anIds[2],
                                 car.anIds[3], car.anIds[4], car.anIds[5]};
    FindWheelFaces(nPlayer, CarBodyActor(nPlayer));
    // Loaded clean images win over the model's own.
    if (anLoaded[0] >= 0)
        car.anIds[0] = anLoaded[0];
    if (anLoaded[1] >= 0)
        car.anIds[1] = anLoaded[1];
    // Starts every wheel on its clean textures.
    MuddyCar_CleanWheels(nPlayer);
    DkLog("End of InitialiseMuddyWheels.\n");
}

void WheelPass(int nPlayer)
{
    Car& car = gaCar[nPlayer];
    if (!car.boWheelSwitching || !KnownType(car.nCarType))
        return;
    // Car type 12 and a pending refresh set all arch vertices at once; otherwise each pass moves
    // one vertex per corner group, cycling through the group.
    const bool boAll = car.nCarType == 12 || car.boWheelRefresh;
    car.boWheelRefresh = FALSE;
    const int nRound = car.nWheelCounter++;
    for (Wheel& w : car.aWheels)
    {
        // Example: a mud count of 60 gives stage 3 and arch frame 4, and under 25 gives stage 1
        // and frame 2; a dust count of 50 or more forces stage 0 and frame 1.
        int nMudStage = w.nMud / 25 + 1;
        const int nDustStage = w.nDust / 25;
        if (nDustStage > 1)
            nMudStage = 0;
        // Cleaning switches a dirty wheel back once, and the clean count is then spent.
        if (w.nClean > 0 && !w.boClean)
        {
            SetWheelTextures(w, car.anIds[0], car.anIds[1]);
            w.boClean = TRUE;
            w.boDusty = w.boMuddy = FALSE;
        }
        w.nClean = 0;
        const int nFrame = nMudStage == 0 ? 1 : std::min(nMudStage + 1, 4);
        w.nFrame = nFrame;
        const int* f = kArchFrames[car.nCarType][nFrame - 1];
        const float afU[2] = {f[0] / 128.0f, f[1] / 128.0f};
        const float afV[2] = {f[2] / 128.0f, f[3] / 128.0f};
        for (int g = 0; g < 4; ++g)
        {
            auto& group = w.groups[g];
            if (group.empty())
                continue;
            // Group g takes its U from bit 0 (high U) and its V from bit 1 (high V).
            const float u = afU[g & 1], v = afV[g >> 1];
            if (boAll)
                for (DK_VERTEX* p : group)
                {
                    p->u = u;
                    p->v = v;
                }
            else
            {
                DK_VERTEX* p = group[static_cast<size_t>(nRound) % group.size()];
                p->u = u;
                p->v = v;
            }
        }
        // Frames 1 and 2 use the first arch texture, and 3 and 4 the second.
        const int32_t nArch = car.anArchTexture[nFrame <= 2 ? 0 : 1];
        if (nArch >= 0)
            for (DK_MODEL_NODE* pNode : w.arches)
                pNode->nTexture = nArch;
        // A wheel turns dusty only from clean. While its dust stage stays above 1 its mud stage is
        // 0, so it does not turn muddy.
        if (nDustStage > 1 && w.boClean)
        {
            SetWheelTextures(w, car.anIds[4], car.anIds[5]);
            w.boDusty = TRUE;
            w.boClean = FALSE;
        }
        else if (nMudStage > 1 && !w.boMuddy)
        {
            SetWheelTextures(w, car.anIds[2], car.anIds[3]);
            w.boMuddy = TRUE;
            w.boClean = w.boDusty = FALSE;
        }
        w.nLastMud = nMudStage;
        w.nLastDust = nDustStage;
    }
}

// ---- Set-up ----

void ApplyRegions(Car& car, const MuddyCarRegions& regions)
{
    // The side areas are copied here and trimmed below; the regions keep their full size.
    car.regions = regions;
    car.left = regions.Left;
    car.right = regions.Right;
    // Each side loses a fifth of its length at its front end.
    auto trim = [](MuddyCarRect& r, int nHorizontal)
    {
        // Example: a left side from 20 to 170 with a horizontal flag of 1 loses 30 at nX and
        // becomes 50 to 170; a flag of 0 trims the right edge instead.
        const int nFifth = (r.nRight - r.nX) / 5;
        if (nHorizontal == 1)
            r.nX += nFifth;
        else
            r.nRight -= nFifth;
    };
    trim(car.left, car.anLayout[1]);
    trim(car.right, car.anLayout[3]);
    // Unknown types get empty extra areas, which Clip refuses.
    if (KnownType(car.nCarType))
    {
        car.aExtra[0] = kExtraAreas[car.nCarType][0];
        car.aExtra[1] = kExtraAreas[car.nCarType][1];
    }
    else
        car.aExtra[0] = car.aExtra[1] = MuddyCarRect{};
}

void SetLayout(Car& car, int nCarType)
{
    const Layout* pLayout = &kLayoutUnknown;
    if (KnownType(nCarType))
        pLayout = kLayouts[nCarType];
    else
        DKREPORT(DkFormatString("Mudding up car did not recognise car type %d", nCarType));
    DkLog(pLayout->pszMessage);
    std::copy(std::begin(pLayout->anFlags), std::end(pLayout->anFlags), car.anLayout);
}

void SetTuning(Car& car, int nDepth)
{
    // 16 picks the 16-bit row; every other depth, 0 included, picks the 8-bit row.
    const int d = nDepth == 16 ? 1 : 0;
    DkLog(d == 0 ? "8 Bit Dust Rates" : "16 Bit Dust Rates");
    std::memcpy(car.anTuning, kTuning[d], sizeof car.anTuning);
}

// The region file's name for the player: its car's path with ".TXT".
void RegionFileName(int nPlayer, char* pszOut, size_t uSize)
{
    char szFolder[STAGE_PATH_LENGTH];
    char szStem[STAGE_PATH_LENGTH];
    BuildCarObjectPath(nPlayer, szFolder, szStem);
    const size_t uStem = std::strlen(szStem);
    // Example: a stem "ABCDAY" gives "ABC.TXT" in the same folder; a stem shorter than 3
    // characters is kept whole.
    if (uStem >= 3)
        szStem[uStem - 3] = '\0'; // the stem's "DAY"
    std::snprintf(pszOut, uSize, "%s\\%s.TXT", szFolder, szStem);
}

void SetupUV(int nCarType, int nPlayer)
{
    Car& car = gaCar[nPlayer];
    DkLog(DkFormatString("SetupUV for nCarType : %d", nCarType));
    int nFilePlayer = nPlayer;
    // On an alternating super special stage, player 0 reads player 1's region file.
    if (!GameData_IsRallySchool() && nPlayer == 0 && IsAlternatingGame() && IsSuperSpecialStage())
    {
        DkLog("SetupUV: player 2's regions for the alternating super special stage");
        nFilePlayer = 1;
    }
    char szPath[2 * STAGE_PATH_LENGTH];
    RegionFileName(nFilePlayer, szPath, sizeof szPath);
    DkLog(DkFormatString("About to load %s", szPath));
    void* pData = DkMallocLoadFile(szPath, DKLF_CD);
    MuddyCarRegions regions{};
    // A missing file reads as no lines, so every region is empty, every count 0, and a report is
    // made.
    MuddyCar_ReadRegions(pData, pData != nullptr ? DkGetLastFileSize() : 0, nCarType, &regions);
    if (pData != nullptr)
        DkHeapFree(pData);
    car.regions = regions;
}

void ResetCar(int nPlayer)
{
    Car& car = gaCar[nPlayer];
    // Value-initialises the whole car: the tables, the clean copy, the wheels and the texture
    // pointer go, but the texture itself is not freed.
    car = Car{};
    // The player's pending tick record goes too.
    gaTick[nPlayer] = TickSide{};
}

// The stage's end: its textures and models go with the heaps, so every car forgets them (a car
// the next stage does not load is not painted).
BOOL MuddyCar_Destroy(void)
{
    // Also clears each initialised flag, so no car paints until it is set up again.
    for (int p = 0; p < kPlayers; ++p)
    {
        ResetCar(p);
        gboMuddyCarInitialised[p] = FALSE;
    }
    return TRUE;
}

} // namespace

// ---------------------------------------------------------------------------------------------

BOOL gboMuddyCarInitialised[MUDDY_CARS] = {};

// Parses the region text: a count line, then up to that many region lines. pOut is written even
// when the result is FALSE.
BOOL MuddyCar_ReadRegions(const void* pData, uint32_t uSize, int nCarType, MuddyCarRegions* pOut)
{
    MuddyCarRegions r{};
    const char* p = static_cast<const char*>(pData);
    uint32_t uAt = 0;
    // The next line, cut at 79 characters; its length with its line end.
    char szLine[kLineBuffer];
    // Returns the bytes consumed, line feed included, so a blank line counts 0 or 1, or 2 with a
    // carriage return.
    auto nextLine = [&]() -> uint32_t
    {
        const uint32_t uStart = uAt;
        uint32_t n = 0;
        while (uAt < uSize && p[uAt] != '\n')
        {
            // NUL bytes become spaces so that a stray NUL does not end the line early; characters
            // past 79 are dropped.
            if (n < kLineBuffer - 1)
                szLine[n++] = p[uAt] == '\0' ? ' ' : p[uAt];
            ++uAt;
        }
        if (uAt < uSize)
            ++uAt; // the line feed
        szLine[n] = '\0';
        return uAt - uStart;
    };
    if (p != nullptr && uSize > 0)
    {
        nextLine();
        // The first line holds how many region lines follow; a non-number gives 0, so no regions.
        const int nCount = std::clamp(BoundedNumber(szLine), 0, 100000);
        for (int n = 0; n < nCount && uAt < uSize;)
        {
            // Lines of two bytes or fewer are blank and do not count toward nCount.
            if (nextLine() <= 2)
                continue;
            ApplyRegionLine(szLine, r);
            ++n;
        }
    }
    // Every region inside the texture, a right or bottom edge of 256 the last pixel's.
    for (MuddyCarRect* pRect : {&r.Rear, &r.Floor, &r.Left, &r.Right})
    {
        ClampRect(*pRect);
        // Right and bottom edges of 256 are pulled to 255.
        if (pRect->nRight == kTextureSize)
            pRect->nRight = kTextureSize - 1;
        if (pRect->nBottom == kTextureSize)
            pRect->nBottom = kTextureSize - 1;
    }
    r.nBandTop = std::clamp(r.nBandTop, 0, kTextureSize);
    r.nBandBottom = std::clamp(r.nBandBottom, 0, kTextureSize);
    // Type 5 always uses band rows 158 to 165, whatever the file says.
    if (nCarType == 5)
    {
        r.nBandTop = 158;
        r.nBandBottom = 165;
    }
    // For type 9, a rear count of 3, such as REAR followed by REARA, passes as complete; any other
    // count becomes 9 and fails the check below.
    if (nCarType == 9)
        r.nRear = r.nRear == 3 ? 2 : 9;
    if (pOut != nullptr)
        *pOut = r;
    // Complete only when each count is exactly 2: REAR alone or REARA with REARB, and side and
    // floor lines, where a repeated line still counts 2.
    if (r.nFloor == 2 && r.nRight == 2 && r.nLeft == 2 && r.nRear == 2)
        return TRUE;
    char szReport[96];
    std::snprintf(szReport, sizeof szReport, "nFloor : %d  nRight : %d  nLeft : %d  nRear : %d",
                  r.nFloor, r.nRight, r.nLeft, r.nRear);
    DkLog(szReport);
    DKREPORT(szReport);
    return FALSE;
}

// Records a corner hit on the tick record; ScrapePass reads it after TakeFrame has merged it.
void MuddyCar_CountHit(int nPlayer, int nCorner, int32_t xValue)
{
    // Only corners 0 to 3 exist.
    if (!ValidPlayer(nPlayer) || nCorner < 0 || nCorner > 3)
    {
        DKREPORT(
            DkFormatString("MuddyCar_CountHit() : player %d corner %d refused", nPlayer, nCorner));
        return;
    }
    ++gnHits;
    gLastHit = {nPlayer, nCorner, xValue};
    ++gaTick[nPlayer].anHits[nCorner];
}

namespace
{
// Shared by the three add calls: adds particles to the tick record and remembers the rate.
void AddDeposit(int nKind, int nPlayer, int nCounter, int nAmount, int32_t xRate)
{
    if (!ValidPlayer(nPlayer) || nCounter < 0 || nCounter >= kCounters)
    {
        DKREPORT(
            DkFormatString("MuddyCar deposit refused: player %d counter %d", nPlayer, nCounter));
        return;
    }
    // A negative amount takes particles away, down to 0, and the sum is capped at 2^20 particles.
    TickSide& t = gaTick[nPlayer];
    // Bounded: a counter is spent every frame, and so never needs more.
    t.aanCounter[nKind][nCounter] = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{t.aanCounter[nKind][nCounter]} + nAmount, 0, 1 << 20));
    // The last rate in the window wins.
    t.aaxRate[nKind][nCounter] = xRate;
    t.aaboRate[nKind][nCounter] = TRUE;
}
} // namespace

void MuddyCar_AddMud(int nPlayer, int nCounter, int nAmount, int32_t xRate)
{
    Effects_NoteSeam("MuddyCar_AddMud");
    AddDeposit(MUDDY_MUD, nPlayer, nCounter, nAmount, xRate);
}

void MuddyCar_AddSnow(int nPlayer, int nCounter, int nAmount, int32_t xRate)
{
    Effects_NoteSeam("MuddyCar_AddSnow");
    AddDeposit(MUDDY_SNOW, nPlayer, nCounter, nAmount, xRate);
}

void MuddyCar_AddDust(int nPlayer, int nCounter, int nAmount, int32_t xRate)
{
    Effects_NoteSeam("MuddyCar_AddDust");
    AddDeposit(MUDDY_DUST, nPlayer, nCounter, nAmount, xRate);
}

void MuddyCar_RestoreCleanCar(int nPlayer)
{
    if (!ValidPlayer(nPlayer))
        return;
    DkLog(DkFormatString("Clean Car for Player : %d", nPlayer));
    TickSide& t = gaTick[nPlayer];
    // Deposits and hits not yet merged are dropped. The restore itself waits for TakeFrame and the
    // next update call.
    t = TickSide{};
    t.boRestore = TRUE;
}

void MuddyCar_TakeFrame(void)
{
    // Example: three ticks since the last frame give three turns; none still gives one, and more
    // than eight give eight.
    gnTurnsDue = std::clamp(static_cast<int>(gnTicksSinceFrame.load()), 1, 8);
    for (int p = 0; p < kPlayers; ++p)
    {
        TickSide& t = gaTick[p];
        Car& car = gaCar[p];
        // Painting sees deposits, hits and restores only after this merge.
        if (t.boRestore)
            car.boRestorePending = TRUE;
        for (int k = 0; k < kKinds; ++k)
            for (int c = 0; c < kCounters; ++c)
            {
                // Counters grow up to 2^20, and a counter's rate is replaced only when the tick
                // gave one.
                car.aanCounter[k][c] = static_cast<int32_t>(
                    std::min<int64_t>(int64_t{car.aanCounter[k][c]} + t.aanCounter[k][c], 1 << 20));
                if (t.aaboRate[k][c])
                    car.aaxRate[k][c] = t.aaxRate[k][c];
                // Only mud marks arrivals, and only from positive tick amounts.
                if (k == MUDDY_MUD && t.aanCounter[k][c] > 0)
                    NoteMudArrived(car, c);
            }
        for (int i = 0; i < 4; ++i)
            car.anHits[i] = std::min(car.anHits[i] + t.anHits[i], 1 << 20);
        // The tick record empties, ready for the next window.
        t = TickSide{};
        // Players beyond MAX_CARS keep their reversing flag.
        if (p < MAX_CARS)
            car.boReversing = gaCarBody[p].Reversing != 0 ? TRUE : FALSE;
        // The wheels' counts: what the ticks added to their running totals since the last frame.
        if (p < EFFECTS_PLAYERS)
            for (int w = 0; w < kWheels; ++w)
            {
                const EffectWheel& e = gaEffectPlayer[p].aWheel[w];
                Wheel& wheel = car.aWheels[w];
                auto take = [](int32_t nNow, int32_t& nSeen)
                {
                    // Example: seen 40, now 55 gives 15 new; a total that fell, from 40 to 10,
                    // counts all 10 as new.
                    const int32_t nNew = nNow >= nSeen ? nNow - nSeen : nNow;
                    nSeen = nNow;
                    return nNew;
                };
                const int32_t nMud = take(e.nMudCount, wheel.nSeenMud);
                const int32_t nDust = take(e.nDustCount, wheel.nSeenDust);
                const int32_t nClean = take(e.nCleanCount, wheel.nSeenClean);
                wheel.nMud = std::min(wheel.nMud + nMud, 1 << 20);
                wheel.nClean = std::min(wheel.nClean + nClean, 1 << 20);
                // Dust keeps a wheel dusty only while it still comes.
                if (nDust > 0)
                    wheel.nDust = std::min(wheel.nDust + nDust, 1 << 20);
                else if (nMud > 0)
                    wheel.nDust = 0;
                // Any cleaning zeroes mud and dust, after the additions above.
                if (nClean > 0)
                    wheel.nMud = wheel.nDust = 0;
            }
    }
}

void InitialiseMuddyCar(int nCarType, int nPlayer)
{
    ++gnInitialiseCalls;
    if (!ValidPlayer(nPlayer))
    {
        DKREPORT(DkFormatString("InitialiseMuddyCar() : player %d refused", nPlayer));
        return;
    }
    DkLog(DkFormatString("Start of InitialiseMuddyCar nPlayer : %d", nPlayer));
    // The destructor is registered only once, by the first car set up.
    if (!DkIsDestructorAdded(MuddyCar_Destroy))
        DkAddDestructor(MuddyCar_Destroy, "MuddyCar_Destroy");
    ResetCar(nPlayer);
    Car& car = gaCar[nPlayer];
    car.nCarType = nCarType;
    // ReadyToPaint refuses the car while this flag stays clear.
    gboMuddyCarInitialised[nPlayer] = FALSE;
    car.boWheelRefresh = TRUE;
    DkLog("Started SetupUV");
    SetupUV(nCarType, nPlayer);
    DkLog("Ended SetupUV");
    SetLayout(car, nCarType);
    // Trims the sides from the regions SetupUV read and sets the extra areas.
    ApplyRegions(car, car.regions);
    // Without a display the depth is taken as 16; MuddyCar_InitDetailNode later retunes to the
    // texture's own depth.
    const int nDepth = d2d != nullptr ? d2d->nBitsPerPixel : 16;
    SetTuning(car, nDepth);
    if (nDepth == 16 && d2d != nullptr)
    {
        DkLog(DkFormatString("Red Green Blue Bits : %d %d %d", d2d->uRedBits, d2d->uGreenBits,
                             d2d->uBlueBits));
        // A green field of 5 bits means 5-5-5, and anything else is treated as 5-6-5.
        car.nGreenBits = d2d->uGreenBits == 5 ? 5 : 6;
        car.boBGR = DkIsDisplayBGR();
        DkLog(car.boBGR ? "BGR format" : "RGB format");
    }
    car.auProtected[0] = 0;
    // The second protected value is 2048 only for 5-6-5 BGR, and 1 otherwise.
    car.auProtected[1] = car.nGreenBits == 6 && car.boBGR ? 2048 : 1;
    // Must come before MuddyCar_InitDetailNode, since FindBodySurfaces accepts only textures
    // inside this range.
    FindTextureRange(nPlayer);
    DkLog("End of InitialiseMuddyCar");
}

void MuddyCar_InitDetailNode(int nPlayer)
{
    ++gnDetailNodeCalls;
    if (!ValidPlayer(nPlayer))
        return;
    // Needs the body actor loaded; without it nothing below is set up.
    DK_ACTOR* pBody = CarBodyActor(nPlayer);
    DkLog(
        DkFormatString("Detail Node Actor : %d  nPlayer : %d", pBody != nullptr ? 1 : 0, nPlayer));
    if (pBody == nullptr)
    {
        DkLog("Actor is NULL");
        return;
    }
    Car& car = gaCar[nPlayer];
    DkLog(DkFormatString("nCarType %d", car.nCarType));
    FindBodySurfaces(nPlayer);
    if (car.boIdentified)
    {
        // The texture's own depth decides the tuning and the stamps' format.
        SetTuning(car, CarDepth(car));
        // Each car's set-up reloads the shared shade images before converting them to its own
        // format.
        LoadStamps();
        ConvertStamps(car);
    }
    // The snow table is built only on tracks with dry snow, so boSnowReady stays FALSE elsewhere.
    if (Effects_GetTrackTotal(SV_DRY_SNOW) > 0)
        ComputeSnowPalette(nPlayer, car.nCarType);
    else
        DkLog("No snow palette as no snow on track");
    ComputeDustPalette(nPlayer, car.nCarType);
    InitialiseScrapeCar(nPlayer);
    InitialiseMuddyWheels(nPlayer);
    DkLog("Completed Detail Node");
}

void StoreCleanCar(int nPlayer)
{
    ++gnStoreCleanCarCalls;
    if (!ValidPlayer(nPlayer))
        return;
    DkLog(DkFormatString("StoreCleanCar %d", nPlayer));
    Car& car = gaCar[nPlayer];
    // Any earlier copy is dropped first, so a refusal below leaves none, and DoRestore then skips
    // the pixels.
    car.clean.clear();
    // Only single-player games outside the rally school, with painting allowed, keep a clean copy.
    if (gNumberOfPlayers != 1 || GameData_IsRallySchool() || !PaintingAllowed(false))
        return;
    if (!car.boIdentified || !CarHasSurface(car))
    {
        DkLog("Couldn't store clean texture as not identified yet");
        return;
    }
    DkLog("Storing Clean Texture");
    Canvas c;
    if (!LockCar(car, &c))
        return;
    // The whole locked buffer is copied, padding included: height × pitch bytes.
    car.clean.assign(c.pPixels, c.pPixels + static_cast<size_t>(c.nHeight) * c.nPitch);
    UnlockCar(car);
    DkLog("Ended Storing Clean Texture");
}

void MuddyCar_UpdateAll(void)
{
    Effects_NoteSeam("MuddyCar_UpdateAll");
    // Restores run first, even when painting is off.
    for (int p = 0; p < kPlayers; ++p)
        if (gaCar[p].boRestorePending)
        {
            gaCar[p].boRestorePending = FALSE;
            DoRestore(p);
        }
    // This variant paints only in display states 5 to 9.
    if (!PaintingAllowed(true))
        return;
    for (int p = 0; p < kPlayers; ++p)
    {
        // Every ready car runs all of its jobs and uploads on each call.
        if (!ReadyToPaint(p))
            continue;
        PaintPlayer(p, true, true, true);
        Upload(p);
    }
}

void MuddyCar_UpdateAllWithWheels(void)
{
    Effects_NoteSeam("MuddyCar_UpdateAllWithWheels");
    for (int p = 0; p < kPlayers; ++p)
        if (gaCar[p].boRestorePending)
        {
            gaCar[p].boRestorePending = FALSE;
            DoRestore(p);
        }
    if (!PaintingAllowed(false))
        return;
    // A frame takes the turns of the ticks run since the last (one at least, the whole round at
    // most), so that each job comes round within eight ticks however slowly frames come. With
    // two views this runs for each, and each view after the first takes one turn more.
    const int nTurns = gnTurnsDue;
    // Reset so that a second view's call in the same frame takes a single turn.
    gnTurnsDue = 1;
    for (int nTurn = 0; nTurn < nTurns; ++nTurn)
    {
        // The slots come round in eights: player p lays mud and snow at slot p, scrapes at p + 2,
        // dust at p + 4 and uploads at p + 6, modulo 8. Player 1, for example, uses slots 1, 3, 5
        // and 7.
        const int nSlot = gnFrameCounter++ & 7;
        for (int p = 0; p < kPlayers; ++p)
        {
            // Wheels update once per call, on the first turn, for every car, ready or not.
            if (nTurn == 0)
                WheelPass(p);
            if (!ReadyToPaint(p))
                continue;
            if (nSlot == p)
                PaintPlayer(p, true, false, false);
            if (nSlot == ((p + 2) & 7))
                PaintPlayer(p, false, true, false);
            if (nSlot == ((p + 4) & 7))
                PaintPlayer(p, false, false, true);
            if (nSlot == ((p + 6) & 7))
                Upload(p);
        }
    }
}

void MuddyCar_CleanWheels(int nPlayer)
{
    if (!ValidPlayer(nPlayer))
        return;
    DkLog(DkFormatString("Clean Wheels for Player : %d", nPlayer));
    Car& car = gaCar[nPlayer];
    for (Wheel& w : car.aWheels)
    {
        // Wheels with neither a tread node nor a blur node are skipped.
        if (w.pTread == nullptr && w.pBlur == nullptr)
            continue;
        SetWheelTextures(w, car.anIds[0], car.anIds[1]);
        w.boClean = TRUE;
        w.boDusty = w.boMuddy = FALSE;
        w.nLastMud = w.nLastDust = -1;
    }
    DkLog(DkFormatString("Completed Clean Wheels for Player : %d", nPlayer));
}

MuddyCarTextureRange MuddyCar_GetTextureRange(int nPlayer)
{
    // An invalid player gets an empty range.
    if (!ValidPlayer(nPlayer))
        return {0, 0, "", ""};
    const Car& car = gaCar[nPlayer];
    return {car.nLowNo, car.nHighNo, car.szLowName, car.szHighName};
}

// ---- Test hooks ----

int MuddyCar_GetHitsForTests(void)
{
    return gnHits;
}

MuddyCarHit MuddyCar_GetLastHitForTests(void)
{
    return gLastHit;
}

int MuddyCar_GetStoreCleanCallsForTests(void)
{
    return gnStoreCleanCarCalls;
}

int MuddyCar_GetInitialiseCallsForTests(void)
{
    return gnInitialiseCalls;
}

int MuddyCar_GetDetailNodeCallsForTests(void)
{
    return gnDetailNodeCalls;
}

void MuddyCar_ResetForTests(void)
{
    // Resets the counters, every car, the slot counter, the turns and the seed, and drops the test
    // names.
    gnStoreCleanCarCalls = gnInitialiseCalls = gnDetailNodeCalls = 0;
    gnHits = 0;
    gLastHit = MuddyCarHit{};
    for (int p = 0; p < kPlayers; ++p)
        ResetCar(p);
    gnFrameCounter = 0;
    gnTurnsDue = 1;
    guSeed = 1;
    gapszTestNames = nullptr;
    gnTestNames = 0;
}

void MuddyCar_SeedForTests(unsigned int uSeed)
{
    guSeed = uSeed;
}

void MuddyCar_AttachCanvasForTests(int nPlayer, int nCarType, const MuddyCarCanvas& canvas,
                                   const DK_PALETTE_ENTRY* pPalette, int nGreenBits, BOOL boBGR,
                                   const MuddyCarRegions& regions)
{
    // Only 8-bit or 16-bit canvases are accepted, and the car is reset first.
    if (!ValidPlayer(nPlayer) || (canvas.nDepth != 8 && canvas.nDepth != 16))
        return;
    ResetCar(nPlayer);
    Car& car = gaCar[nPlayer];
    car.nCarType = nCarType;
    car.testCanvas = {static_cast<uint8_t*>(canvas.pPixels), canvas.nPitch, canvas.nWidth,
                      canvas.nHeight, canvas.nDepth / 8};
    // A null palette leaves the palette all zero.
    if (pPalette != nullptr)
        std::memcpy(car.aPalette, pPalette, sizeof car.aPalette);
    car.nGreenBits = nGreenBits == 5 ? 5 : 6;
    car.boBGR = boBGR;
    car.auProtected[0] = 0;
    car.auProtected[1] = car.nGreenBits == 6 && car.boBGR ? 2048 : 1;
    SetLayout(car, nCarType);
    ApplyRegions(car, regions);
    SetTuning(car, canvas.nDepth);
    // Marks the car identified and initialised, then builds what MuddyCar_InitDetailNode would,
    // using the stamps already in gaauStampShade rather than loading them.
    car.boIdentified = TRUE;
    gboMuddyCarInitialised[nPlayer] = TRUE;
    ConvertStamps(car);
    ComputeSnowPalette(nPlayer, nCarType);
    ComputeDustPalette(nPlayer, nCarType);
    InitialiseScrapeCar(nPlayer);
}

// paStamps must hold nine images. Every identified car's stamps are converted again from them.
void MuddyCar_SetStampsForTests(const uint8_t (*paStamps)[32 * 32])
{
    for (int k = 0; k < kStampImages; ++k)
        std::memcpy(gaauStampShade[k], paStamps[k], sizeof gaauStampShade[k]);
    for (Car& car : gaCar)
        if (car.boIdentified)
            ConvertStamps(car);
}

MuddyCarState MuddyCar_GetStateForTests(int nPlayer)
{
    MuddyCarState s{};
    if (!ValidPlayer(nPlayer))
        return s;
    const Car& car = gaCar[nPlayer];
    s.boIdentified = car.boIdentified;
    s.boChanged = car.boChanged;
    s.boSnowReady = car.boSnowReady;
    s.boDustReady = car.boDustReady;
    std::memcpy(s.aanCounter, car.aanCounter, sizeof s.aanCounter);
    std::memcpy(s.aaxRate, car.aaxRate, sizeof s.aaxRate);
    std::memcpy(s.aanLevel, car.aanLevel, sizeof s.aanLevel);
    std::memcpy(s.anBandLevel, car.anBandLevel, sizeof s.anBandLevel);
    std::memcpy(s.anHits, car.anHits, sizeof s.anHits);
    std::memcpy(s.anScrapes, car.anScrapes, sizeof s.anScrapes);
    std::copy(std::begin(car.anLayout), std::end(car.anLayout), s.anLayout);
    s.Left = car.left;
    s.Right = car.right;
    s.aExtra[0] = car.aExtra[0];
    s.aExtra[1] = car.aExtra[1];
    s.nUploads = car.nUploads;
    std::memcpy(s.auSnowRemap, car.auSnowRemap, sizeof s.auSnowRemap);
    std::memcpy(s.auDustRemap, car.auDustRemap, sizeof s.auDustRemap);
    s.uScratchIndex = car.uScratchIndex;
    s.uScratchWord = car.uScratchWord;
    s.auProtected[0] = car.auProtected[0];
    s.auProtected[1] = car.auProtected[1];
    std::memcpy(s.anTuning, car.anTuning, sizeof s.anTuning);
    return s;
}

void MuddyCar_SetCounterForTests(int nPlayer, int nKind, int nCounter, int32_t nValue,
                                 int32_t xRate)
{
    if (!ValidPlayer(nPlayer) || nKind < 0 || nKind >= kKinds || nCounter < 0 ||
        nCounter >= kCounters)
        return;
    // Sets the painting side directly, past the tick; positive mud marks an arrival, as TakeFrame
    // would.
    gaCar[nPlayer].aanCounter[nKind][nCounter] = nValue;
    gaCar[nPlayer].aaxRate[nKind][nCounter] = xRate;
    if (nKind == MUDDY_MUD && nValue > 0)
        NoteMudArrived(gaCar[nPlayer], nCounter);
}

void MuddyCar_SetLevelForTests(int nPlayer, int nKind, int nCounter, int32_t nLevel)
{
    if (!ValidPlayer(nPlayer) || nKind < 0 || nKind >= kKinds || nCounter < 0 ||
        nCounter >= kCounters)
        return;
    gaCar[nPlayer].aanLevel[nKind][nCounter] = nLevel;
}

void MuddyCar_SetReversingForTests(int nPlayer, BOOL boReversing)
{
    if (ValidPlayer(nPlayer))
        gaCar[nPlayer].boReversing = boReversing;
}

// Paints one kind under a lock; any other kind only locks and unlocks.
void MuddyCar_PaintKindForTests(int nPlayer, int nKind)
{
    if (!ValidPlayer(nPlayer))
        return;
    Car& car = gaCar[nPlayer];
    Canvas c;
    if (!LockCar(car, &c))
        return;
    if (nKind == MUDDY_MUD)
        PaintMud(car, c);
    else if (nKind == MUDDY_SNOW || nKind == MUDDY_DUST)
        PaintShift(car, c, nKind);
    UnlockCar(car);
}

// Runs only the scrape job.
void MuddyCar_ScrapeForTests(int nPlayer)
{
    if (ValidPlayer(nPlayer))
        PaintPlayer(nPlayer, false, true, false);
}

void MuddyCar_UploadForTests(int nPlayer)
{
    if (ValidPlayer(nPlayer))
        Upload(nPlayer);
}

MuddyCarWheelState MuddyCar_GetWheelStateForTests(int nPlayer)
{
    MuddyCarWheelState s{};
    if (!ValidPlayer(nPlayer))
        return s;
    const Car& car = gaCar[nPlayer];
    s.boSwitching = car.boWheelSwitching;
    for (int w = 0; w < kWheels; ++w)
    {
        const Wheel& wheel = car.aWheels[w];
        s.aboClean[w] = wheel.boClean;
        s.aboDusty[w] = wheel.boDusty;
        s.aboMuddy[w] = wheel.boMuddy;
        // -1 where the wheel has no such node.
        s.anTreadTexture[w] = wheel.pTread != nullptr ? wheel.pTread->nTexture : -1;
        s.anBlurTexture[w] = wheel.pBlur != nullptr ? wheel.pBlur->nTexture : -1;
        s.anArchFrame[w] = wheel.nFrame;
        for (int g = 0; g < 4; ++g)
            s.anGroupSize[w][g] = static_cast<int32_t>(wheel.groups[g].size());
    }
    return s;
}

// Sets a wheel's counts directly, past TakeFrame.
void MuddyCar_SetWheelCountsForTests(int nPlayer, int nWheel, int32_t nMud, int32_t nDust,
                                     int32_t nClean)
{
    if (!ValidPlayer(nPlayer) || nWheel < 0 || nWheel >= kWheels)
        return;
    Wheel& w = gaCar[nPlayer].aWheels[nWheel];
    w.nMud = nMud;
    w.nDust = nDust;
    w.nClean = nClean;
}

void MuddyCar_WheelPassForTests(int nPlayer)
{
    if (ValidPlayer(nPlayer))
        WheelPass(nPlayer);
}

// Test names stand in for texture names and the ids are copied in; FindWheelFaces runs only for
// known types, and the wheels are then cleaned.
void MuddyCar_InitialiseWheelsForTests(int nPlayer, int nCarType, DK_ACTOR* pBody,
                                       const char* const* apszNames, int nNames,
                                       const int32_t anIds[6])
{
    if (!ValidPlayer(nPlayer))
        return;
    Car& car = gaCar[nPlayer];
    car.nCarType = nCarType;
    // The refresh makes the first pass set every arch vertex.
    car.boWheelRefresh = TRUE;
    car.boWheelSwitching = FALSE;
    std::copy(anIds, anIds + 6, car.anIds);
    car.anArchTexture[0] = car.anArchTexture[1] = -1;
    gapszTestNames = apszNames;
    gnTestNames = nNames;
    if (KnownType(nCarType))
        FindWheelFaces(nPlayer, pBody);
    MuddyCar_CleanWheels(nPlayer);
}
