#pragma once

// The "ribbons-lines" scene of apprun: the effect fixtures' ribbons-and-lines list played by one
// effect unit that goes round the fixtures' circle about the origin, in front of the camera of
// viewport 0, which looks at (0, kRibbonsLinesLookY, 0) from kRibbonsLinesCameraDistance along +z.
// Each element stands in its own quarter of the picture: the trail ribbon top left, left behind
// its emitter as it circles; the chain ribbons top right, fanning up from their joint; the line
// bottom left; the textured line bottom right. They are drawn through the primitive system, the
// ribbons as strips of vertex pairs spread across their tangent facing the camera, the lines as
// line strips. "ribbons-lines-gpu" plays the list's GPU variant with the GPU particle system set
// up: its trail and line draw through their GPU buffers (whose programs the software device runs
// as null programs: they are not in the picture), the chains and the textured line as before.
//
// After every frame it prints
//   "ribbons-lines frame F: E0 C/V/T E1 C/V/T E2 C/V/T E3 C/V/T"
// F the frames run (1 first); for each element (trail, chain, line, textured line) the primitive
// commands C it recorded in the frame, their vertices V and their primitive type T (0 without a
// command). The GPU variant prints
//   "ribbons-lines-gpu frame F: E0 D/N E2 D/N; E1 C/V/T E3 C/V/T"
// with, for the trail and the line, the draws D of their GPU buffers over the draw contexts and
// the ribbons or segments N they drew, then the other two elements' commands as above.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr f32 kRibbonsLinesCameraDistance = 8.0f;
inline constexpr f32 kRibbonsLinesLookY = 1.0f;
// The clear colour (0x00RRGGBB).
inline constexpr u32 kRibbonsLinesClearColour = 0x000000;
inline constexpr u32 kRibbonsLinesGpuVertexBytes = 256u << 10;
inline constexpr u32 kRibbonsLinesGpuIndexBytes = 64u << 10;

class RibbonsLinesScene {
public:
    // Needs the render system (the texture goes to the device) and the effect, unit and camera
    // systems. The effect goes to move line `line`, the camera to `line` + 1. With `gpu` the GPU
    // variant, with the GPU particle system set up for the scene's life. Null, with a line on
    // stderr, when the system, the texture or the list is refused or the effect builds no elements.
    static std::unique_ptr<RibbonsLinesScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                    u32 line, bool gpu);
    // Releases the scene's references (and tears the GPU particle system down); after the unit
    // manager deleted the units.
    ~RibbonsLinesScene();
    RibbonsLinesScene(const RibbonsLinesScene&) = delete;
    RibbonsLinesScene& operator=(const RibbonsLinesScene&) = delete;

    // Before the frame's draws: begins the GPU particle arena's frame (the GPU variant).
    void beginFrame();
    // After the frame's draws: prints the frame's line (and ends the arena's frame).
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit RibbonsLinesScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
