// What the on-screen display's files share: the loaded images and fonts, the element rectangles
// of the current screen size, and the small helpers of their drawing.
#pragma once

#include <cstdint>
#include <string>

#include "engine/include/dk_types.h"
#include "engine/pc/display/dk_surf.h"

struct DK_TEXTURE;
struct DK_FONT;
struct OsdViewState;

namespace osd
{

// The common images, by their index in the image-name tables.
enum CommonImage : int
{
    kImgHBar = 0,
    kImgCorner = 1,
    kImgCurve = 2,
    kImgVBar = 3,
    kImgBarCap = 4,
    kImgRedSpot = 5,
    kImgWhite = 6,
    kImgBarEnd = 7,
    kImgGreyBar = 8,
    kImgRedArrow = 9,
    kImgGreenSpot = 22,
    kImgRed = 23,
    kImgGreen = 24,
    kImgBlue = 25,
    kImgBlack = 26,
    kImgBarEnd2 = 27,
    kImgGrey = 28,
    kImgGrey2 = 29,
    kCommonImages = 32
};
extern DK_TEXTURE* gapCommon[kCommonImages];
// The make logo's image of a car type (an unknown type gets the first make's).
int LogoImage(int nCarType);
// The part of a common image that its elements draw (the whole picture of its size).
DK_RECT CommonSource(int nImage);

// The common elements' destination rectangles, in 640x480 terms; the load writes the current
// width's values over the authored ones.
enum CommonRect : int
{
    kRectPanelTop,
    kRectPanelBottom,
    kRectBottomLine,
    kRectRightFoot,
    kRectNetPanelBottom,
    kRectCorner,
    kRectBottomCurve,
    kRectLeftEdge,
    kRectBarLeft,
    kRectBarRight,
    kRectClassicBarLeft,
    kRectClassicBarRight,
    kRectBarCap,
    kRectMarker,
    kRectBarFill,
    kRectFootEnd,
    kRectTopBarEnd,
    kRectBottomBarEnd,
    kRectBottomLineEnd,
    kRectNetPanelBottomEnd,
    kCommonRects
};
extern DK_RECT gaRect[kCommonRects];

// The instrument clusters of the current screen size: a source and a destination rectangle
// each, in the size's own pixels.
struct RectPair
{
    DK_RECT source;
    DK_RECT destination;
};
#define OSD_MODERN_PAIRS 19
enum ModernPair : int
{
    kModernBackplate = 0,
    kModernStrip = 1,
    kModernMph = 2,
    kModernKmh = 3,
    kModernSegment1 = 4, // segments 1 to 15 follow
};
extern DK_TEXTURE* gpModernTexture;
extern RectPair gaModernPair[OSD_MODERN_PAIRS];
enum ClassicPanel : int
{
    kClassicA,
    kClassicB,
    kClassicC,
    kClassicC2, // the second part of panel c, from c's texture
    kClassicPairs
};
extern DK_TEXTURE* gapClassicPanel[3];
extern RectPair gaClassicPair[kClassicPairs];
#define OSD_WHEEL_IMAGES 22 // the needle, then the drum's 21 numerals
extern DK_TEXTURE* gapWheel[OSD_WHEEL_IMAGES];
extern DK_TEXTURE* gpArrowTexture;

extern DK_FONT* gpOptionFont;
extern DK_FONT* gpPlaceFont;
extern DK_FONT* gpNumbersFont;
extern DK_FONT* gpClassicFont;

// ---- Helpers ----

int ScreenWidth();
int ScreenHeight();
// Two players share the screen.
bool TwoViews();
int TicksPerSecond();
// The display level of the graphics options as the frame's snapshot took them: 0 nothing, 2
// everything, 1 or 3 the cluster only.
int DisplayLevel();
// The player a view shows (in a game of two taking turns, the one driving now).
int ViewPlayer(int nView);
// The car type whose layout the view has: 2 in the school, else the player's.
int ViewCarType(int nView);
bool IsClassicType(int nCarType);
// The blit flags of the display: 8, and 0x40 on hardware class 6.
uint32_t BlitFlags();
// A blit that draws nothing without its texture.
void Blit(DK_TEXTURE* pTexture, const DK_RECT& source, const DK_RECT& destination,
          const uint8_t colour[4], int nOrder = 2, uint32_t uFlags = 0, int nAngle = 0,
          const DK_VECTOR* pPivot = nullptr, const DK_RECT* pClip = nullptr);
// Text at a point in 16.16 fractions of the screen; nothing without the font or the text.
void Print(int32_t xX, int32_t xY, const char* pszText, DK_FONT* pFont, const uint8_t colour[4],
           int nFlags);
// A 1x1 patch image stretched over a rectangle in 640x480 terms.
void DrawPatch(int nImage, const DK_RECT& rect640, const uint8_t colour[4]);
// A common element's image over its current rectangle, scaled from 640x480; with
// boOwnPixelsAt320 the rectangle is in the screen's own pixels on a 320-wide screen (the cap's and
// the curve's overrides there).
void DrawElement(int nImage, int nRect, bool boOwnPixelsAt320 = false);
// The view's text point for the wrong-way and finish texts.
void TextPoint(int nView, int32_t* pxX, int32_t* pyY);
// A driver's name as a standings row prints it in nRoom pixels of the font: the surname (the
// name's last word), cut after its last whole letter whose ink fits should even that be too
// wide (the font's gap after that letter may pass the room).
std::string StandingsName(const char* pszName, const DK_FONT* pFont, int nRoom);
// A player's name as the player's own standings row prints it: the surname as for a rival, but
// the whole name when its last word has no letter (a number, as in a default name), cut the same
// way and without a space left at its end.
std::string PlayersStandingsName(const char* pszName, const DK_FONT* pFont, int nRoom);
DK_RECT MakeRect(int nX, int nY, int nW, int nH);

inline constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
inline constexpr int32_t kOne = 0x10000;

// The view's prepared values (the frame snapshot's).
const OsdViewState& View(int nView);
OsdViewState& ViewForWrite(int nView);

// The meter value the tick keeps for a view (written by Osd_UpdateMeter).
int32_t TickMeter(int nView);
// The co-driver's current icons of a view as the tick keeps them.
void TickIcons(int nView, uint8_t aSlot[2], uint8_t* pnCount);
// The per-stage state of the progress file's parts (icons, marks, meter, once-flags).
void ResetProgressState();
// The arrow-sheet rectangles of the icon slots and their lives cleared (each load).
void SetUpIconSlots();

} // namespace osd
