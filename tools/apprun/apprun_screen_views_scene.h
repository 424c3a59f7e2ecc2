#pragma once

// The "screen-views" scene of apprun: three boxes on a grey floor, red, green and blue from left to
// right, under a sun, seen from the front with the night above them. A screen-space view
// (uScreenSpace) renders the same units a second time from straight above (kViewsTopEye, looking
// down with -z up, kViewsTopFov square) into its own kViewsTopTarget-texel target cleared to
// kViewsTopClear: a map of the boxes, which its on-screen quad shows in the top left corner, a
// pixel a texel from kViewsQuadLeft, kViewsQuadTop, tinted by kViewsQuadColour. A texture blend
// (uTextureBlend) cross-fades a red and a blue source into a kViewsBlendSide-texel render target every frame,
// its factor rising from 0 to 1 over each kViewsBlendCycle frames. Two screen maps (uScreenMap) keep the
// shared scene-copy texture loaded.
//
// From frame 1, when the first frame's draws have run, every kViewsLineFrames frames and on the last
// one it prints
//   "screen-views frame F: uScreenSpace keys K target W x H"
// K the draw keys the view recorded in the frame (its scene and the clears) and the size of its own
// target; the quads it drew in the frame (Q), the corners' left, top, right and bottom pixels and
// the colour it multiplies the picture by
//   "screen-views frame F: uScreenSpace quads Q at L T R B colour R G B A"
// (the figures after Q all 0 when it drew none); then a texel of the target at the middle of each box's top
// and near its corner
//   "screen-views frame F: uScreenSpace texel NAME at U V colour R G B A"
// NAME red, green, blue or corner, U and V the texel's column and row (0-127 each), its codes 0-255;
//   "screen-views frame F: uTextureBlend factor X texel R G B"
// X the factor the blend drew with the frame before, whose target the frame read back, and the
// target's middle texel (0-255 each);
//   "screen-views frame F: uISC covered C of N axis X Y Z"
// C the texels of the capture's image the box covered (of N), and the capture's depth axis (far
// face to near face);
//   "screen-views frame F: uScreenMap texture W x H shared S"
// the size of the scene copy the screen maps hold, and whether both hold the one resource (yes
// or no).

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kViewsLineFrames = 10;
inline constexpr u32 kViewsBlendCycle = 30;

// The main camera, 40 degrees vertical, +y up; it looks over the boxes, which leaves the upper
// part of the picture to the night (kViewsBackground) and the quad.
inline constexpr f32 kViewsEye[3] = {0.0f, 400.0f, 1100.0f};
inline constexpr f32 kViewsTarget[3] = {0.0f, 260.0f, 0.0f};
inline constexpr u32 kViewsBackground = 0xFF000000u; // 0xAARRGGBB
inline constexpr f32 kViewsFov = 40.0f;
// The floor, x and z from -kViewsFloorHalf to kViewsFloorHalf, its top at 0, and the boxes on it.
inline constexpr f32 kViewsFloorHalf = 600.0f;
inline constexpr u32 kViewsFloorColour = 0x808080;
inline constexpr u32 kViewsBoxCount = 3;
inline constexpr f32 kViewsBoxX[kViewsBoxCount] = {-300.0f, 0.0f, 300.0f};
inline constexpr f32 kViewsBoxHalf = 80.0f;
inline constexpr u32 kViewsBoxColours[kViewsBoxCount] = {0xFF2020, 0x20FF20, 0x2020FF};
inline constexpr const char* kViewsBoxNames[kViewsBoxCount] = {"red", "green", "blue"};
// The image-space capture's box about the green box: an identity frame on the box's origin, each
// half size this.
inline constexpr const char* kViewsCaptureBox = "green";
inline constexpr f32 kViewsCaptureHalf = 100.0f;
// The view from above.
inline constexpr f32 kViewsTopEye[3] = {0.0f, 1200.0f, 0.0f};
inline constexpr f32 kViewsTopFov = 60.0f;
inline constexpr u32 kViewsTopSizeIndex = 0; // 128 texels a side
inline constexpr u32 kViewsTopTarget = 128;
inline constexpr u32 kViewsTopClear = 0xFF402010u; // bytes red, green, blue, alpha from the lowest
// Its quad: the top left corner in pixels, as large as the target, and its colour (bytes red,
// green, blue, alpha from the lowest).
inline constexpr f32 kViewsQuadLeft = 8.0f;
inline constexpr f32 kViewsQuadTop = 8.0f;
inline constexpr u32 kViewsQuadColour = 0xFFFFE0C0u;
// The blend's sources and target.
inline constexpr u32 kViewsBlendSide = 16;
inline constexpr u32 kViewsBlendSource0 = 0xFFFF0000u; // 0xAARRGGBB
inline constexpr u32 kViewsBlendSource1 = 0xFF0000FFu;
// The scene copy the screen maps hold.
inline constexpr u32 kViewsSceneCopy[2] = {320, 240};

class ScreenViewsScene {
public:
    // Needs the shader and scene systems, the render, unit and camera systems and the resource
    // manager; the units go to move line `line`, the camera to `line` + 1. Null, with a line on
    // stderr, when a part cannot be made.
    static std::unique_ptr<ScreenViewsScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; the models and textures are kept here, so the scene goes
    // after them.
    ~ScreenViewsScene();
    ScreenViewsScene(const ScreenViewsScene&) = delete;
    ScreenViewsScene& operator=(const ScreenViewsScene&) = delete;

    // Before the units move: the blend's factor of the frame.
    void beginFrame(u32 frame);
    // After the frame was recorded: the lines every kViewsLineFrames frames and when `last`.
    void endFrame(u32 frame, bool last);

private:
    struct Parts;
    explicit ScreenViewsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
