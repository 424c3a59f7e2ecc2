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

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kOcclusionLineFrames = 2;
inline constexpr u32 kOcclusionDarkenedCode = 4;
inline constexpr u32 kOcclusionFloorColour = 0xC0C0C0;
inline constexpr u32 kOcclusionBoxColour = 0x80C080;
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
    // systems; the units go to move line `line`, the camera to `line` + 1. Null, with a line on
    // stderr, when a model is refused.
    static std::unique_ptr<OcclusionScene> start(sUnit& units, sCamera& cameras, u32 line);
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
