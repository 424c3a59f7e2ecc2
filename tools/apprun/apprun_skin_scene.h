#pragma once

// The "model-skin" scene of apprun: the model fixtures' figure of 19 joints walking in place in
// front of the camera of viewport 0, skinned through the matrix palette: each limb's box follows its
// joint, its near end blended with the parent's, in a textured standard material (the checker and
// the bump normal map) under the sun. The walk loops every 60 frames, one motion frame
// a frame; as everywhere, the picture presented at the end of a frame is the one recorded in the
// frame before.
//
// Every kSkinLineEvery frames it prints
//   "model-skin frame F: joints J motion frame M left thigh A right thigh B palette writes W"
// J the joints the unit holds, M the frame of its motion layer (whole frames), A and B the turns of
// the thighs' world matrices about x in degrees (three places) and W the palette writes of the model
// so far (one a frame).

#include "port/sys/types.h"

#include <memory>

class sUnit;
class sCamera;

inline constexpr u32 kSkinLineEvery = 15;
// The camera, 40 degrees vertical, from kSkinEye towards kSkinTarget with +y up: from the figure's
// left side and a little in front, so that its legs swing across the picture.
inline constexpr f32 kSkinEye[3] = {330.0f, 110.0f, 160.0f};
inline constexpr f32 kSkinTarget[3] = {0.0f, 90.0f, 0.0f};
// The figure's base colour (0x00RRGGBB) and the clear colour.
inline constexpr u32 kSkinFigureColour = 0xFFC080;
inline constexpr u32 kSkinClearColour = 0x000000;

class ModelSkinScene {
public:
    // Needs the shader system (the package's skinned layout and model programs), the scene system
    // (the palette), the resource manager and the unit and camera systems; the figure and its sun go
    // to move line `line`, the camera to `line` + 1. Null, with a line on stderr, when the model, its
    // materials or the motion is refused.
    static std::unique_ptr<ModelSkinScene> start(sUnit& units, sCamera& cameras, u32 line);
    // Releases the scene's own references; the unit manager deletes the units.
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
