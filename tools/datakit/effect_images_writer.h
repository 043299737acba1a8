// The images of the wheels' particles, under the game root's "images\" (our own art). Each
// family is a few small 8-bit BMPs whose colour 0 is the key (see-through) colour: soft puffs for
// the clouds of dust, gravel dust, sand and snow, irregular clumps for mud, gravel and dry mud,
// blades of grass, leaves, bits of mulch and the droplets of a splash. The families the game
// looks for by country (dust, grass, leaves, mulch and grey gravel in each of the eight
// countries' folders, red gravel in New Zealand's, Greece's and Australia's) are written for
// each, tinted by the country, beside the set the game falls back on; the others once:
//
//   <CC>\Dust\Dstcors0..7.bmp   Dust\Dstcors0..7.bmp     dust clouds (32 x 32)
//   <CC>\Grass\GrassA00..03     Grass\GrassA00..03       grass 1, and GrassB (grass 2),
//                                                        YGrass (yellow grass)
//   <CC>\Leaves\Leaf00..03      Leaves\Leaf00..03        leaves
//   <CC>\Mulch\Mulch00..03      Mulch\Mulch00..03        mulch and scrub
//   <CC>\Grav\<CC>Grav00..03                             grey gravel (New Zealand's the fallback)
//   <CC>\RGrav\<CC>RGrav00..03                           red gravel (NZ, GR and AU)
//   Mud\Clots00..03, Mud\Splat00..03                     mud clots, two sets
//   CarDust\CDust00..03                                  the car's dust (32 x 32)
//   NewSnow\Snow00..03, NewSnow\SCloud00..03             dry snow, snow clouds (32 x 32)
//   NewSand\IndSand0..3                                  loose sand (32 x 32)
//   Wsplsh9\00..03                                       water splashes
//   GravDust\GGDust00..03, GravDust\RGDust00..03         grey and red gravel dust (32 x 32)
//   DryMud\DMud00..03                                    dry mud
//
// The tyre marks and sparks are drawn untextured (coloured triangles and lines): they have no
// images.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/datakit/image_writer.h"
#include "tools/datakit/install.h"

namespace datakit
{

// One image file: its path under "images\" (slashes) and its picture.
struct EffectImage
{
    std::string path;
    Image image;
};
// Every particle image, in a fixed order.
std::vector<EffectImage> EffectImages();
// Writes them under gameDir's "images\" (a few writers share the files) and adds them and their
// folders to the summary.
void WriteEffectImages(InstallSummary& summary, const std::filesystem::path& gameDir);

} // namespace datakit
