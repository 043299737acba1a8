/*
 * Builds the main menu's mode objects. ModeObject models one item from Mesh parts at about a tenth
 * of a unit across, giving each colour its own texture inside the scene. It then fits the shape to
 * kModeObjectSize, lifts it by kModeObjectRise, and places it as the scene's one object under the
 * caller's. FrontEndModeObjectFiles runs ModeObject for each item twice, plain and then as the
 * variant, and writes each result as a C3D file. One BaseColours is shared by all of these calls,
 * so its nearest-colour cache serves every file.
 */
#include "tools/datakit/frontend_objects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "tools/datakit/c3d_writer.h"
#include "tools/datakit/frontend_mesh.h"
#include "tools/datakit/frontend_paint.h"
#include "tools/datakit/image_writer.h"

namespace datakit
{

namespace
{

// Here kTurn also turns dial angles into twelfths of a turn.
constexpr double kTurn = 2 * std::numbers::pi;

// A watch face: the face's colour with twelve marks in `marks`.
std::vector<uint8_t> DialTexture(BaseColours& base, const Stops& face, PaletteColour marks)
{
    constexpr int kSize = 32;
    const Ramp ramp = base.RampOf(face, 6);
    const uint8_t ink = base.Nearest(marks);
    Canvas c(kSize, kSize);
    c.Paint(0, 0, kSize, kSize,
            [&](int x, int y) -> int
            {
                // Each pixel is measured from the texture's centre, (16, 16). The dial face
                // darkens outwards, from 0.9 at the middle to 0.58 at r = 16.
                const double dx = x + 0.5 - kSize / 2.0, dy = y + 0.5 - kSize / 2.0;
                const double r = std::hypot(dx, dy);
                // atan2(dx, -dy) measures clockwise from straight up, because y runs down. Scaled
                // by 12, a whole number marks an hour, and the range runs from -6 to 6.
                const double angle = std::atan2(dx, -dy) / kTurn * 12;
                // A mark is a pixel between radius 11 and 15 that lies within 0.12 of an hour. For
                // example, the pixel at (16, 3) has r = 12.5 and angle ≈ 0.03, so it takes the ink
                // of the twelve o'clock mark.
                if (r > 11 && r < 15 && std::abs(angle - std::round(angle)) < 0.12)
                    return ink;
                return ramp.Pick(0.9 - 0.02 * r, x, y);
            });
    return FormatBmp(c.ToImage(base.Colours()));
}

struct ObjectColours
{
    std::vector<Stops> textures;
};

// Each list runs from shadow to highlight, because ShadedTexture and DialTexture read low ramp
// positions as dark. kCream has only two stops, and Along spreads them over the whole range.
const Stops kGold = {{140, 60, 25}, {240, 190, 30}, {245, 240, 210}};
const Stops kSilver = {{60, 70, 80}, {200, 200, 210}, {245, 245, 250}};
const Stops kSoot = {{18, 18, 22}, {60, 70, 80}, {110, 110, 130}};
const Stops kRed = {{125, 18, 16}, {220, 30, 25}, {250, 170, 130}};
const Stops kBlue = {{10, 40, 130}, {30, 90, 190}, {150, 190, 240}};
const Stops kGreen = {{20, 70, 40}, {40, 110, 30}, {120, 190, 80}};
const Stops kPaper = {{155, 155, 170}, {225, 230, 240}, {245, 245, 250}};
const Stops kManila = {{120, 80, 30}, {215, 170, 90}, {250, 230, 180}};
const Stops kCream = {{200, 180, 140}, {245, 240, 210}};

// The object of item `item`, its names marked with the set's code so that no two files share a
// shape or a texture name.
C3dScene ModeObject(int item, bool variant, BaseColours& base)
{
    // The name is MM, then the item's letter from "CRTSOL", then G for the variant. For example,
    // item 2's variant is "MMTG" and its textures are MMTG_0, MMTG_1 and so on, because each
    // texture is numbered with the count before it is pushed.
    const std::string code = std::string("MM") + "CRTSOL"[item] + (variant ? "G" : "");
    C3dScene scene;
    // Returns the new texture's index in scene.textures, which is the number a face stores as its
    // texture.
    const auto texture = [&](std::vector<uint8_t> image)
    {
        scene.textures.push_back(
            {code + "_" + std::to_string(scene.textures.size()), std::move(image), {}});
        return static_cast<int>(scene.textures.size() - 1);
    };
    Mesh mesh(code);
    switch (item)
    {
        case 0: // a cup on a plinth
        {
            const int cup = texture(ShadedTexture(base, variant ? kSilver : kGold));
            const int plinth = texture(ShadedTexture(base, variant ? kRed : kSoot));
            mesh.Box({0, -0.06, 0}, {0.04, 0.012, 0.04}, plinth);
            // The profile starts at radius 0, which closes the foot, and ends at radius 0.05,
            // which leaves the bowl open at the rim. Its inside shows because the shape is drawn
            // from both sides.
            mesh.Lathe({0, 0, 0},
                       {{0, -0.048},
                        {0.03, -0.048},
                        {0.03, -0.044},
                        {0.01, -0.04},
                        {0.007, -0.01},
                        {0.018, 0},
                        {0.04, 0.02},
                        {0.052, 0.05},
                        {0.056, 0.07},
                        {0.05, 0.072}},
                       16, cup);
            for (double side : {-1.0, 1.0})
                mesh.Box({side * 0.062, 0.035, 0}, {0.008, 0.018, 0.004}, cup);
            break;
        }
        case 1: // a small rally car
        {
            const int body = texture(ShadedTexture(base, variant ? kGold : kRed));
            const int glass = texture(ShadedTexture(base, variant ? kSoot : kBlue));
            const int tyre = texture(ShadedTexture(base, kSoot));
            mesh.Box({0, -0.01, 0}, {0.08, 0.018, 0.035}, body);
            mesh.Box({-0.01, 0.022, 0}, {0.042, 0.015, 0.03}, glass);
            // A thin slab at the body's x = -0.075 end, standing a little above the body's top.
            mesh.Box({-0.075, 0.015, 0}, {0.006, 0.004, 0.034}, body);
            // The wheels turn about z and are closed at both ends by radius-0 profile points.
            // Their centres sit at y = -0.028, so a radius of 0.018 reaches below the body's
            // underside at -0.028.
            for (double x : {-0.05, 0.05})
                for (double z : {-0.036, 0.036})
                    mesh.Lathe({x, -0.028, z},
                               {{0, -0.008}, {0.018, -0.008}, {0.018, 0.008}, {0, 0.008}}, 12, tyre,
                               true);
            break;
        }
        case 2: // a stopwatch, its dial on both faces
        {
            const int shell = texture(ShadedTexture(base, variant ? kGold : kSilver));
            const int dial = texture(DialTexture(base, variant ? kCream : kPaper, {18, 18, 22}));
            const int hand = texture(ShadedTexture(base, kSoot));
            const int sweep = texture(ShadedTexture(base, variant ? kSoot : kRed));
            // Only the rim is lathed. Its profile never reaches radius 0, so the two faces are
            // filled below with dial fans of the same 20 segments, which meet the rim's inner edge
            // at the same points.
            mesh.Lathe(
                {0, 0, 0},
                {{0.056, -0.0125}, {0.066, -0.0125}, {0.07, 0}, {0.066, 0.0125}, {0.056, 0.0125}},
                20, shell, true);
            for (double side : {-1.0, 1.0})
            {
                for (int k = 0; k < 20; ++k)
                {
                    const double a0 = kTurn * k / 20, a1 = kTurn * (k + 1) / 20;
                    const Vec p{0.056 * std::cos(a0), 0.056 * std::sin(a0), side * 0.0125};
                    const Vec q{0.056 * std::cos(a1), 0.056 * std::sin(a1), side * 0.0125};
                    // Dividing by 0.112, the dial's diameter, maps the rim at radius 0.056 to the
                    // edge of the texture, so all twelve marks show.
                    mesh.Triangle({0, 0, side * 0.0125}, p, q, {0, 0, side}, dial,
                                  {Uv{0.5, 0.5}, Uv{0.5 + p.x / 0.112, 0.5 - p.y / 0.112},
                                   Uv{0.5 + q.x / 0.112, 0.5 - q.y / 0.112}});
                }
                // Each hand floats just off its dial face, the sweep hand slightly further out
                // than the hour hand, so neither shares the dial's plane and the sweep hand lies
                // over the other. Facing `side` turns each pair towards its own face.
                mesh.Hand({0, 0, 0}, 0.1, 0.04, 0.006, side * 0.0135, side, hand);
                mesh.Hand({0, 0, 0}, 0.6, 0.05, 0.003, side * 0.0137, side, sweep);
            }
            mesh.Box({0, 0.078, 0}, {0.008, 0.008, 0.008}, shell);
            mesh.Box({0, 0.09, 0}, {0.014, 0.004, 0.006}, shell);
            break;
        }
        case 3: // a mortar-board with its tassel
        {
            const int cap = texture(ShadedTexture(base, variant ? kRed : kBlue));
            const int tassel = texture(ShadedTexture(base, variant ? kSilver : kGold));
            // An eighth-turn yaw sets the square board diamond-wise.
            mesh.Box({0, 0.02, 0}, {0.07, 0.004, 0.07}, cap, 0.125);
            mesh.Lathe({0, 0, 0},
                       {{0, -0.03}, {0.042, -0.03}, {0.046, 0}, {0.04, 0.016}, {0, 0.016}}, 16,
                       cap);
            mesh.Box({0, 0.026, 0}, {0.006, 0.003, 0.006}, tassel);
            // The cord runs along x from the button to the board's edge. The strand below hangs at
            // x = 0.092, from y = 0.026 down to -0.022.
            mesh.Box({0.045, 0.026, 0}, {0.045, 0.002, 0.002}, tassel);
            mesh.Box({0.092, 0.002, 0}, {0.004, 0.024, 0.004}, tassel);
            break;
        }
        case 4: // a cog on a hub
        {
            const int metal = texture(ShadedTexture(base, variant ? kGold : kSilver));
            const int hub = texture(ShadedTexture(base, variant ? kSilver : kGreen));
            constexpr int kTeeth = 10;
            std::vector<Point> outline;
            // Each of the ten teeth adds five points at fractions of its pitch: the root radius
            // 0.058 at 0, the tip radius 0.075 from 0.12 to 0.38, and back to the root at 0.5 and
            // 0.75. This gives 50 points that run counter-clockwise, as Prism needs.
            for (int k = 0; k < kTeeth; ++k)
                for (const auto& [f, r] :
                     {std::pair{0.0, 0.058}, std::pair{0.12, 0.075}, std::pair{0.38, 0.075},
                      std::pair{0.5, 0.058}, std::pair{0.75, 0.058}})
                {
                    const double a = kTurn * (k + f) / kTeeth;
                    outline.push_back({r * std::cos(a), r * std::sin(a)});
                }
            mesh.Prism({0, 0, 0}, outline, 0.012, metal);
            // The hub is ±0.02 deep against the cog's ±0.012, so it stands out on both faces.
            mesh.Lathe({0, 0, 0}, {{0, -0.02}, {0.022, -0.02}, {0.022, 0.02}, {0, 0.02}}, 16, hub,
                       true);
            break;
        }
        default: // a folder of saved games, a sheet standing out of it
        {
            const int folder = texture(ShadedTexture(base, variant ? kGold : kManila));
            const int sheet = texture(ShadedTexture(base, kPaper));
            const int label = texture(ShadedTexture(base, variant ? kSoot : kRed));
            // A counter-clockwise outline with a tab at the top left, from x = -0.06 to -0.012.
            mesh.Prism({0, 0, 0},
                       {{-0.06, -0.045},
                        {0.06, -0.045},
                        {0.06, 0.045},
                        {-0.012, 0.045},
                        {-0.022, 0.058},
                        {-0.06, 0.058}},
                       0.008, folder);
            // The sheet reaches from y = 0.024 to 0.068, so it stands out of the folder's top edge
            // at 0.045.
            mesh.Box({0.018, 0.046, 0}, {0.036, 0.022, 0.004}, sheet);
            // The label's half-depth of 0.0085 exceeds the folder's 0.008, so it shows on both
            // faces.
            mesh.Box({0, -0.012, 0}, {0.034, 0.01, 0.0085}, label);
            break;
        }
    }
    // Modelled a tenth of a unit or so across, then brought to the size the menu shows.
    C3dShape shape = mesh.Take();
    // The rise is added after fitting, so it is measured in the menu's units rather than the
    // model's.
    FitToSize(shape, kModeObjectSize);
    for (C3dVertex& v : shape.vertices)
        v.y += kModeObjectRise;
    scene.shapes.push_back(std::move(shape));
    // One actor under the caller's, which places and spins it.
    scene.objects.push_back(C3dPlaced(-1, {0}));
    return scene;
}

} // namespace

std::vector<FrontEndFile> FrontEndModeObjectFiles()
{
    // The files go out in two passes: the six plain objects, then the six g_ variants, each in
    // kModeObjectNames order.
    BaseColours base;
    std::vector<FrontEndFile> files;
    for (bool variant : {false, true})
        for (int item = 0; item < kModeObjects; ++item)
            files.push_back({std::string("OBJECTS/MAINMENU/") + (variant ? "g_" : "") +
                                 kModeObjectNames[item] + ".C3D",
                             FormatC3d(ModeObject(item, variant, base))});
    return files;
}

} // namespace datakit
