#pragma once

// The "model-skin" scene of apprun: a flat bar of two joints in front of the camera of viewport 0,
// skinned through the matrix palette. Joint 0 (the root) holds the bar's left half, x from
// -kSkinBarHalfLength to 0; joint 1 sits at the origin and holds the right half, the arm, up to
// kSkinBarHalfLength. A motion of kSkinBendFrames + 1 frames turns joint 1 about z from 0 to 90
// degrees, kSkinBendStep degrees a frame, and then holds: the arm ends pointing up (+y). The bar
// is one colour on the clear colour; as everywhere, the picture presented at the end of a frame is
// the one recorded in the frame before.
//
// Every kSkinLineEvery frames, and at frame kSkinBendFrames, it prints
//   "model-skin frame F: joint 1 angle A palette writes W"
// A the turn of joint 1's world matrix about z in degrees (three places), W the palette writes of
// the model so far (one a frame).

#include "port/sys/types.h"

#include <memory>

class sUnit;
class sCamera;

inline constexpr u32 kSkinBendFrames = 60;
inline constexpr f64 kSkinBendStep = 1.5;
inline constexpr u32 kSkinLineEvery = 15;
inline constexpr f32 kSkinBarHalfLength = 100.0f;
inline constexpr f32 kSkinBarHalfWidth = 10.0f;
inline constexpr u32 kSkinCameraDistance = 500;
// The bar's colour and the clear colour (0x00RRGGBB): channels of 0 or 1, which the picture path
// keeps as they are.
inline constexpr u32 kSkinBarColour = 0x00FF00;
inline constexpr u32 kSkinClearColour = 0x000000;

class ModelSkinScene {
public:
    // Needs the shader system (the package's skinned layout and model programs), the scene system
    // (the palette) and the unit and camera systems; the bar goes to move line `line`, its camera
    // to `line` + 1. Null, with a line on stderr, when the model or the motion is refused.
    static std::unique_ptr<ModelSkinScene> start(sUnit& units, sCamera& cameras, u32 line);
    // Releases the scene's own model and motion references; the unit manager deletes the units.
    ~ModelSkinScene();
    ModelSkinScene(const ModelSkinScene&) = delete;
    ModelSkinScene& operator=(const ModelSkinScene&) = delete;

    // Prints the frame's line when `frame` is one to print, after the frame was recorded.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit ModelSkinScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
