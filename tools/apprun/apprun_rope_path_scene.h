#pragma once

// The "rope-path" scene of apprun: the effect fixtures' rope and loop played by one effect unit on a
// model unit at the origin, whose rope joint swings along x for the fixture's swing frames and then
// stops; the camera of viewport 0 looks at (0, kRopePathLookY, 0) from kRopePathCameraDistance
// along +z. The rope's quads slide down the rope hanging from the joint, the loop's quads travel
// round the strip's spline; both show the scene's white texture in their colour, drawn through the
// primitive system. As everywhere, the picture presented at the end of a frame is the one recorded
// in the frame before.
//
// Every 30 frames it prints
//   "rope-path frame F: root distance R largest step S path distance P"
// F the frames run (1 first), R the distance of the rope's root from the joint, S the largest move
// of a rope node in this frame's step, P the largest distance of a loop quad from the fixture's
// double-precision sampling of the spline at the quad's travelled distance.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr f32 kRopePathCameraDistance = 8.0f;
inline constexpr f32 kRopePathLookY = 1.0f;
// The clear colour (0x00RRGGBB).
inline constexpr u32 kRopePathClearColour = 0x000000;

class RopePathScene {
public:
    // Needs the render system (the texture goes to the device) and the effect, unit and camera
    // systems. The model goes to move line `line`, the effect to `line` + 1, the camera to `line` + 2.
    // Null, with a line on stderr, when a resource is refused or the effect builds no rope or loop.
    static std::unique_ptr<RopePathScene> start(sEffect& effects, sUnit& units, sCamera& cameras, u32 line);
    // Releases the scene's references and the model's joints; after the unit manager deleted the
    // units.
    ~RopePathScene();
    RopePathScene(const RopePathScene&) = delete;
    RopePathScene& operator=(const RopePathScene&) = delete;

    void endFrame(u32 frame);

private:
    struct Parts;
    explicit RopePathScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
