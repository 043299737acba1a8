// The front end's backdrop ("images\backdrop\main.bmp" under its disc root) and the palette of
// its 8-bit displays ("ini\basepal.pal"), which is the backdrop's colour table.
//
// The menus sit at different places on the backdrop and a move between them pans a 640x480
// window across it, the window's top-left corner anywhere from (196, 0) to (1472, 480); so the
// picture is 2,112 by 960 pixels. It is a landscape in eight tinted bands from left to right
// (dawn, green hills, hot rock, mountains, red desert, snow, jungle, dusk), each with its own
// sky, hill line and ground, a winding road with kerbs across the lower half, trees, clouds and
// a sun, so that every window shows a picture of its own. 8 bits a pixel keep the file at about
// 2 MB: it is loaded through the engine's 3 MB temporary heap.
#pragma once

#include "tools/datakit/image_writer.h"
#include "tools/datakit/palette_writer.h"

namespace datakit
{

inline constexpr int kBackdropWidth = 2112;
inline constexpr int kBackdropHeight = 960;

// Entries of the base palette that no backdrop pixel uses, given the colours the menus' sprites
// need and the landscape lacks. They follow the backdrop's own colours.
inline constexpr int kBaseNearBlack = 188;
inline constexpr int kBaseRed = 189;
inline constexpr int kBaseGold = 190;
inline constexpr int kBaseDarkRed = 191;
inline constexpr int kBaseSpareEntries[] = {kBaseNearBlack, kBaseRed, kBaseGold, kBaseDarkRed};

// The base palette: entry 0 black, the eight bands' skies, hills and grounds, then the road, sun,
// clouds and trees, and the spare entries above, all below the entries the pictures with colours
// of their own replace (192 on); those hold a grey ramp that nothing draws with.
Palette FrontEndBasePalette();

// The backdrop, 8 bits a pixel over FrontEndBasePalette(). It draws with entries below 192 alone,
// so whichever front-end palette an 8-bit display holds shows it unchanged.
Image FrontEndBackdrop();

} // namespace datakit
