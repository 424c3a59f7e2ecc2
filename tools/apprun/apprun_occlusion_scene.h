#pragma once

// The "occlusion" scene of apprun: two lit boxes standing on a floor under the ambient-occlusion
// filter, lit by the sky alone (a hemisphere light, whose light is the ambient term the filter's
// mask darkens), seen by a camera that holds still. The creases where the boxes meet the floor and
// the floor beside them darken; the open floor keeps its light.
//
// It prints once
//   "occlusion directions N radius local R global G max-radius M first X Y Z"
// the filter's direction count, its two radii, its largest radius (a share of the half screen) and
// its first direction; then every kOcclusionLineFrames frames
//   "occlusion frame F: darkened D of P pixels corner X Y share S open OX OY share O"
// D the pixels of the ambient mask the composite darkened by more than kOcclusionDarkenedCode codes,
// P the mask's pixels, and two floor pixels in the same square of the floor's checker: one just in
// front of the left box and one out in the open, with the share of the sky's light the mask takes
// at each.
//
// The "occlusion-bounce" scene is the same with the filter's indirect bounce on and the left box
// painted kOcclusionBounceBoxColour: the light its front face sends to the floor before it tints
// that floor red, laid over the picture by the bounce composite. Its gather reaches farther and
// fades more gently than the occlusion's defaults (kOcclusionBounceFallOff, kOcclusionBounceDecay),
// so that the 8-bit bounce maps hold more than a code or two. With every line it prints
//   "occlusion bounce frame F: near X Y share S light R G B open light R G B"
// the floor pixel of kOcclusionBouncePoint before the red box with the mask's share there, and the
// linear light the composite adds there and at the open pixel (the local and global bounce maps
// summed, times the bounce intensity), red, green, blue.
//
// The background is kOcclusionClearColour, bytes red, green, blue, alpha from the low byte up.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kOcclusionLineFrames = 2;
inline constexpr u32 kOcclusionDarkenedCode = 4;
inline constexpr u32 kOcclusionFloorColour = 0xC0C0C0;
inline constexpr u32 kOcclusionBoxColour = 0x80C080;
inline constexpr u32 kOcclusionBounceBoxColour = 0xE02020;
inline constexpr f32 kOcclusionBounceIntensity = 0.5f;
inline constexpr f32 kOcclusionBounceDecay = 0.5f, kOcclusionBounceFallOff = 2.0f;
// Four units before the red box's front face, in the checker square of the open point.
inline constexpr f32 kOcclusionBouncePoint[2] = {-40.0f, -28.0f};
inline constexpr u32 kOcclusionClearColour = 0xFF805030;
inline constexpr f32 kOcclusionSkyColour[3] = {0.8f, 0.85f, 0.95f};
inline constexpr f32 kOcclusionGroundColour[3] = {0.3f, 0.28f, 0.25f};
// The left box's centre on the floor and the box's half side; the floor points the lines name.
inline constexpr f32 kOcclusionBoxHalf = 8.0f;
inline constexpr f32 kOcclusionBoxAt[2][2] = {{-40.0f, -40.0f}, {20.0f, -30.0f}};
inline constexpr f32 kOcclusionCornerPoint[2] = {-40.0f, -31.0f};
inline constexpr f32 kOcclusionOpenPoint[2] = {-8.0f, -8.0f};
inline constexpr f32 kOcclusionLocalRadius = 8.0f, kOcclusionGlobalRadius = 16.0f;
inline constexpr f32 kOcclusionMaxRadius = 0.3f;
inline constexpr f32 kOcclusionIntensity = 1.5f;
// The intensity-weighted blur's sigma, in codes of the occlusion maps: wide enough to smooth the
// steps between neighbours that see one direction more or less, narrow enough to keep a box's edge.
inline constexpr f32 kOcclusionIntensityDispersion = 48.0f;

class OcclusionScene {
public:
    // Needs the shader system (the lit models' programs and layout) and the unit and camera
    // systems; the units go to move line `line`, the camera to `line` + 1; `bounce` for the
    // "occlusion-bounce" form. Null, with a line on stderr, when a model is refused.
    static std::unique_ptr<OcclusionScene> start(sUnit& units, sCamera& cameras, u32 line,
                                                 bool bounce = false);
    ~OcclusionScene();
    OcclusionScene(const OcclusionScene&) = delete;
    OcclusionScene& operator=(const OcclusionScene&) = delete;

    // Places the camera; before the units move.
    void beginFrame();
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit OcclusionScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
