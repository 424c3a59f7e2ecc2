#pragma once

// The "billboards" scene of apprun: the effect fixtures' billboard list played by one effect unit
// at the origin, in front of the camera of viewport 0, which looks at (0, kBillboardsLookY, 0)
// from kBillboardsCameraDistance along +z. Its squares rise from the emitter in a cone, face the
// camera, show the scene's white texture in their colour and fade out toward the end of their life;
// they are drawn through the primitive system like every particle kind that records primitives.
// As everywhere, the picture presented at the end of a frame is the one recorded in the frame
// before.
//
// After every frame it prints
//   "billboards frame F: live L commands C"
// F the frames run (1 first), L the element's live particles and C the primitive commands the
// frame's draws recorded.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr f32 kBillboardsCameraDistance = 8.0f;
inline constexpr f32 kBillboardsLookY = 1.0f;
// The clear colour (0x00RRGGBB).
inline constexpr u32 kBillboardsClearColour = 0x000000;
// The texture's side in texels: the whole texture is the squares' cell.
inline constexpr u32 kBillboardsTextureSide = 64;

class BillboardsScene {
public:
    // Needs the render system (the texture goes to the device) and the effect, unit and camera
    // systems. The effect goes to move line `line`, the camera to `line` + 1. Null, with a line on
    // stderr, when the texture or the list is refused or the effect builds no billboards.
    static std::unique_ptr<BillboardsScene> start(sEffect& effects, sUnit& units, sCamera& cameras, u32 line);
    // Releases the scene's references; after the unit manager deleted the units.
    ~BillboardsScene();
    BillboardsScene(const BillboardsScene&) = delete;
    BillboardsScene& operator=(const BillboardsScene&) = delete;

    void endFrame(u32 frame);

private:
    struct Parts;
    explicit BillboardsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
