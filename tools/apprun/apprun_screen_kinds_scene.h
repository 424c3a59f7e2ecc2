#pragma once

// The "screen-kinds" scene of apprun: the effect fixtures' screen-kinds list (a point light, a light
// shaft driving units and one drawn as slices, a line wind, a bloom filter, a lens flare, hit
// spheres and a custom element, each on a joint of its own) played by one effect unit at the origin,
// in front of the camera of viewport 0 at (0, 0, kScreenKindsEyeZ) looking at the origin, before a
// lit grey wall that only the point lights the light element drives light. The filter requests go
// to the filter library's multi filters. Particles are born and die every few frames, and with them
// the units they drive.
//
// Every frame it prints
//   "screen-kinds frame F: line 30 A line 31 B requests V:N ... bloom R,G,B:T flare X,Y X,Y X,Y X,Y
//    lights L ..."
// F the frames run (1 first), A and B the units alive on the spawned-unit move lines 30 and 31, V:N
// the bloom requests the multi filter of view V took this frame (one pair a view that has one), the
// bloom colour and threshold of view 0's first entry ("bloom none" without one), the
// flare's element positions in viewport pixels (to 0.01), from its first source drawn this frame
// ("flare none" when none was), and each point light alive on line 30 as "X,Y,Z:R,G,B:S,E" (its
// position, colour and range start and end, to 0.0001; "lights none" without one). The picture
// shows the wall lit about the light's joint, the shaft's slices along their beam and the flare's
// quads on the line through the source and the viewport centre, each of the texture's glow.

#include "port/sys/types.h"
#include "tests/fixtures/effect/screen_kinds_effect.h"

#include <memory>
#include <vector>

class sCamera;
class sEffect;
class sUnit;

// The run without a display when no frame count is given: the particles and the units they drive
// live and die many times over in it, and later frames print and draw the same.
inline constexpr u32 kScreenKindsFrames = 60;
inline constexpr f32 kScreenKindsEyeZ = 12.0f;
inline constexpr f32 kScreenKindsFov = 90.0f;
// The clear colour (0x00RRGGBB).
inline constexpr u32 kScreenKindsClearColour = 0x000000;
// The wall: its front face at z = kScreenKindsWallZ, facing the camera, kScreenKindsWallHalf[0] to
// either side and [1] up and down, its base colour (0x00RRGGBB) lit by the generated lights alone.
inline constexpr f32 kScreenKindsWallZ = -1.5f;
inline constexpr f32 kScreenKindsWallHalf[2] = {24.0f, 18.0f};
inline constexpr f32 kScreenKindsWallDepth = 0.5f;
inline constexpr u32 kScreenKindsWallColour = 0x606060;

// The alpha of texel (x, y) of a glow cell of the scene's texture (kCellSide texels a side): with r
// the texel centre's distance from the cell's centre over half the side, 255 x (1 - r^2), rounded,
// none beyond r = 1.
inline u8 screenKindsGlowAlpha(u32 x, u32 y) {
    const f32 half = 0.5f * static_cast<f32>(effect_fixtures::ScreenKindsFx::kCellSide);
    const f32 dx = (static_cast<f32>(x) + 0.5f - half) / half,
              dy = (static_cast<f32>(y) + 0.5f - half) / half;
    const f32 a = 1.0f - (dx * dx + dy * dy);
    return static_cast<u8>(a <= 0.0f ? 0 : static_cast<u32>(a * 255.0f + 0.5f));
}
class rModel;
class uBaseModel;
namespace screen_kinds_scene {
// The glow texture's file (empty, with a line on stderr, when it cannot be made).
std::vector<u8> screenKindsTextureFile();
} // namespace screen_kinds_scene
// The grey wall the generated lights light (its model's reference in `model`); null when refused.
uBaseModel* screenKindsWall(rModel*& model);

class ScreenKindsScene {
public:
    // Needs the render system (the texture goes to the device) and the effect, unit and camera
    // systems. The effect goes to move line `line`, the camera to `line` + 1. Null, with a line on
    // stderr, when a resource is refused or the effect builds no elements.
    static std::unique_ptr<ScreenKindsScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                   u32 line);
    // Releases the scene's references; after the unit manager deleted the units.
    ~ScreenKindsScene();
    ScreenKindsScene(const ScreenKindsScene&) = delete;
    ScreenKindsScene& operator=(const ScreenKindsScene&) = delete;

    // After the frame's draws.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit ScreenKindsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
