#pragma once

// The "reflections" scene of apprun: a grid of primitive lines standing upright in the plane
// z = kReflectionsGridZ (kReflectionsGridColumns vertical lines from x = kReflectionsGridLeft to
// kReflectionsGridRight, kReflectionsGridRows horizontal ones from y = kReflectionsGridBottom to
// kReflectionsGridTop), drawn in the main view, in reflections and in environment views; a mirror
// behind it in the plane z = 0, facing +z, kReflectionsMirrorWidth x kReflectionsMirrorHeight about
// (0, kReflectionsMirrorY, 0), which shows the grid and the sphere mirrored in its plane; a chrome
// sphere of kReflectionsSphereRadius about (kReflectionsSphereX, kReflectionsSphereY,
// kReflectionsSphereZ) reflecting a cube environment map of kReflectionsCubeSize texels a side and
// kReflectionsCubeLevels levels centred on it (the grid on the sky colour kReflectionsCubeSky),
// spread time-shared over kReflectionsCubeInterval frames; beside it a second chrome sphere about
// (kReflectionsDPSphereX, kReflectionsDPSphereY, kReflectionsDPSphereZ) reflecting the cube of its
// own dual-paraboloid map, kReflectionsCubeSize texels a side and kReflectionsCubeLevels levels,
// filled every frame from an upper (+y) and a lower (-y) paraboloid map of
// kReflectionsParaboloidSize texels rendered from the sphere's centre (the grid on black, each
// line drawn as kReflectionsGridSteps pieces, so that its paraboloid image follows the curve);
// a planar reflection map of the floor
// y = 0 that nothing shows; a light shaft aimed straight down from (kReflectionsShaftX,
// kReflectionsShaftTop, kReflectionsShaftZ), its volume glowing by its fall-off; and a snow camera
// effect, whose particles fall through a box about the camera and wrap back in at the opposite face.
//
// The camera of viewport 0 (kReflectionsFov vertical, the picture's aspect) stands at
// (kReflectionsEyeSlide sin(2 pi i / N), kReflectionsEyeHeight, kReflectionsEyeDistance) in frame
// index i of N and looks level at kReflectionsEyeDistance along the yaw
// a = kReflectionsYawRange sin(2 pi i / kReflectionsYawPeriod) from -z towards +x, so that the mirror
// leaves the view and comes back; near the end of a run of a multiple of kReflectionsYawPeriod / 2
// frames it looks at the mirror again, as it does at the end of the run apprun makes without a
// display and a frame count (kReflectionsFrames). As everywhere, the picture presented at the end
// of a frame is the one recorded in the frame before.
//
// After frame 1 and every kReflectionsCubeInterval frames after (when a cube cycle has just ended) it
// prints
//   "reflections frame F: cube cycles C faces X levels Y mirror S particles P wrapped W"
//   "reflections frame F: mirror plane (A, B, C, D) eye mirrored (X, Y, Z); cube centre (X, Y, Z)"
//   "reflections frame F: paraboloid upper lit U at (X, Y) RRGGBB lower lit L at (X, Y) RRGGBB"
// F the frames run (1 first), C the cube cycles completed so far, X and Y the faces and blurred levels
// the cube map rendered over the frames since the last line (a whole cycle: 6 and
// kReflectionsCubeLevels - 1), S "drawn" or "skipped" for the mirror in frame F, P the snow's live
// particles and W how many of them wrapped over those frames; then the mirror's plane and the eye of
// frame F through its reflection matrix, and the centre the cube's faces were rendered from; then
// what the paraboloid maps held after frame F: U and L their texels that are not black, and the
// brightest of the 3 x 3 texels about the texel (X, Y) where the grid's top-left corner lands in
// the upper map and its bottom-left corner in the lower one.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr u32 kReflectionsFrames = 400;
inline constexpr u32 kReflectionsCubeInterval = 4;
inline constexpr u32 kReflectionsCubeSize = 64;
inline constexpr u32 kReflectionsCubeLevels = 7;
inline constexpr f32 kReflectionsFov = 40.0f;
inline constexpr f32 kReflectionsEyeDistance = 900.0f;
inline constexpr f32 kReflectionsEyeHeight = 240.0f;
inline constexpr f32 kReflectionsEyeSlide = 150.0f;
inline constexpr f32 kReflectionsYawRange = 1.1f;
inline constexpr u32 kReflectionsYawPeriod = 160;
inline constexpr u32 kReflectionsGridColumns = 7;
inline constexpr u32 kReflectionsGridRows = 5;
inline constexpr f32 kReflectionsGridLeft = -300.0f;
inline constexpr f32 kReflectionsGridRight = 100.0f;
inline constexpr f32 kReflectionsGridBottom = 140.0f;
inline constexpr f32 kReflectionsGridTop = 340.0f;
inline constexpr f32 kReflectionsGridZ = 300.0f;
inline constexpr f32 kReflectionsMirrorWidth = 800.0f;
inline constexpr f32 kReflectionsMirrorHeight = 600.0f;
inline constexpr f32 kReflectionsMirrorY = 240.0f;
// The snow's box about the camera: half sizes, in the camera's frame.
inline constexpr f32 kReflectionsSnowHalf = 300.0f;
inline constexpr u16 kReflectionsSnowParticles = 96;
// 0xAARRGGBB, and the clear colours 0xRRGGBB.
inline constexpr u32 kReflectionsGridColour = 0xFFFFFF00u;
inline constexpr u32 kReflectionsMirrorClear = 0x204060;
inline constexpr u32 kReflectionsClearColour = 0x000000;
inline constexpr u32 kReflectionsCubeSky = 0x5080B0;
// The mirror's target, half the 640 x 480 picture's size.
inline constexpr u32 kReflectionsMirrorTargetWidth = 320;
inline constexpr u32 kReflectionsMirrorTargetHeight = 240;
inline constexpr f32 kReflectionsSphereRadius = 55.0f;
inline constexpr f32 kReflectionsSphereX = 250.0f;
inline constexpr f32 kReflectionsSphereY = 190.0f;
inline constexpr f32 kReflectionsSphereZ = 460.0f;
inline constexpr f32 kReflectionsDPSphereX = 180.0f;
inline constexpr f32 kReflectionsDPSphereY = 265.0f;
inline constexpr f32 kReflectionsDPSphereZ = 220.0f;
inline constexpr u32 kReflectionsParaboloidSize = 128;
inline constexpr u32 kReflectionsGridSteps = 32;
// The shaft: its projector, frustum and fall-off; its colour is warm white at this intensity.
inline constexpr f32 kReflectionsShaftX = 420.0f;
inline constexpr f32 kReflectionsShaftTop = 560.0f;
inline constexpr f32 kReflectionsShaftZ = 200.0f;
inline constexpr f32 kReflectionsShaftNear = 10.0f;
inline constexpr f32 kReflectionsShaftFar = 560.0f;
inline constexpr f32 kReflectionsShaftFov = 30.0f;
inline constexpr f32 kReflectionsShaftDecayStart = 250.0f;
inline constexpr f32 kReflectionsShaftIntensity = 1.5f;

class ReflectionsScene {
public:
    // Needs the render system (the targets) and the effect, unit and camera systems. The units go
    // to move line `line`, the camera to `line` + 1; the camera's sweep is spread over `frames`
    // frames (at least 20). Null, with a line on stderr, when a target, the snow's list or the unit
    // manager refuses.
    static std::unique_ptr<ReflectionsScene> start(sEffect& effects, sUnit& units, sCamera& cameras, u32 line,
                                                   u32 frames);
    // Releases the scene's references; after the unit manager deleted the units.
    ~ReflectionsScene();
    ReflectionsScene(const ReflectionsScene&) = delete;
    ReflectionsScene& operator=(const ReflectionsScene&) = delete;

    // Places the camera; before the units move.
    void beginFrame(u32 frame);
    // After the frame is recorded.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit ReflectionsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
