// The demo installation's rally cars: per car type a low-poly car of its own shape drawn from one
// parametric body (length, width, roof height, bonnet and boot, wheel arches, bumpers, a rear
// wing on some) with a cabin and glass, the windscreen's pillars inside it, at the levels the
// driver's seat sees the cabin fixed to the body (dashboard and dials, floor, bulkhead, doors'
// linings), wheels as cylinders with tyres and rims, and lamps where the car lights draw their
// outlines and glows; each type in its own livery (two or three colours, stripes, a race number,
// made-up marks).
//
// A car file keeps the layout the game binds (see C3dCar): the body under the caller's actor
// with its first child at the origin, which carries the body's mesh (the body's own actor has
// none, so that the race draws it as a car, not as scenery near the camera) and under it the
// cabin's (see RallyCabin), the wheels (ids 1 to
// 4) at the mechanics' corners, the head dummy (id 7), the damageable parts (attribute 6 + part
// number) and the main body (id 111), and beside the body the sway pivot (id 5). The damageable
// parts carry the very vertices of C3dCar's parts, so that an impact weighs and dents them as
// before and the handling the damage sets does not change. Most are drawn as the body panels they
// stand for (the doors, the bonnet, the boot, the nose, the rear panel and, at full detail, the
// tail lamps the car lights put out when those parts smash): each part's object maps its panel onto
// the body's, where the body leaves a hole with a dark backing behind it, so that what the damage
// model dents is what shows, and a smashed part shows its damaged texture. The floor's parts, the
// roof's (part 0, whose actor's scales the podium's shadow and network play's fitting read) and the
// main body (the reflection's shell) draw nothing.
//
// Detail levels: the full-detail file's body has the high level first and the low level second;
// the medium-detail file's body has the medium level first and the low level second. Each level
// has about half the triangles of the one above.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/image_writer.h"

namespace datakit
{

inline constexpr int kRallyCarTypes = 14;
// The wheels' axles stand a tyre's radius above the road. The race draws the body and its wheels
// lower than the simulated car by the body's half height less half the wheel model's reach from
// its axle's middle: each wheel's model reaches in to the car's middle with a vertex that no face
// uses, so that the race shows the wheels' axles kRallyCarHubY below the body's origin and the
// road kRallyCarAxleHeight below them, and nothing is drawn along the axle.
inline constexpr double kRallyCarAxleHeight = 0.35;
inline constexpr double kRallyCarHubY = -0.155;

enum class RallyDetail
{
    High,
    Medium,
    Low,
};

// The body shape of the car type (0..13) at a level, in the car's frame, the livery's body
// texture its texture 0 and the trim's texture 1 of the scene it goes into.
C3dShape RallyBody(int carType, RallyDetail detail);
// The cabin fixed to the type's body at a level, in the body's frame and in the cabin's texture
// (the scene's texture 10): the dashboard with its instruments, the centre console, the floor and
// the doors' linings, which the driver's seat looks at. The low level has none (an empty shape).
// The car files carry it as an object of its own under the body's mesh.
C3dShape RallyCabin(int carType, RallyDetail detail);
// The full-detail car (`C3dCarParts::Full`, the day and night files) or the medium-detail one
// (`C3dCarParts::Medium`) of the type.
C3dScene RallyCar(int carType, C3dCarParts parts);
// The reflection shell of the type: the body's low level drawn in the shell's texture, a little
// larger than the body.
C3dScene RallyCarReflection(int carType);
// The colour of the type's dashboard, which the cabin's other colours are shaded from.
Rgb RallyCarDashColour(int carType);
// The type's colours, which every picture of the car shares (the stage's car, the menus' model
// and palette): the paint, the stripe along the flanks and over the top, the thin accent line.
struct RallyLivery
{
    Rgb paint, stripe, accent;
};
RallyLivery RallyCarLivery(int carType);
// The race number the type's livery carries on its doors and its rear.
int RallyCarNumber(int carType);
// The livery: the body texture (256 x 256) with the sides, the rear and the floor where the
// type's region file names them, and the top (bonnet, roof, boot).
std::vector<uint8_t> RallyLiveryBmp(int carType);

} // namespace datakit
