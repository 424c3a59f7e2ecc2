#pragma once

// The "swing-joints" scene of apprun: a jointed swing model (a model of two joints whose mesh sways
// in the grass winds in the vertex shader) of kSwingJointPlates square plates in a row along x on
// the ground, each a primitive with its own bounds and swing record, under a directional wind
// everywhere and a point wind beside plate 0 that reaches plate 0's box alone. Each vertex moves in
// the world by the winds' force times its weight in the swing stream: kSwingJointWeight for the two
// corners of a plate's far (-z) edge, 0 for the near edge's. A jointed unit does not cull or choose
// winds plate by plate: every plate takes the winds of the unit's whole box, so the point wind's row
// reaches the last plate's draw too (where its force has faded to nothing).
//
// The model reads back, after each draw, the wind block the scene's wind set-up left in the draw
// context (the last plate's) and the model's position normalisation block. Every kSwingJointLineEvery
// frames (frame 0 first) it prints
//   "swing-joints frame F: winds D P T normalisation S X Y Z"
// (D directional rows, P directional and point, T all; S the edge of the cube from the model box's
// smallest to its largest coordinate, (X, Y, Z) its least corner, as the block's second half holds
// them) and a line a recorded row J
//   "swing-joints frame F: row J wave A Fq Ph centre X Y Z W"
// (nine digits). The plates, in kSwingJointColour, show from kSwingJointEye looking at
// kSwingJointTarget on the clear colour. As everywhere, the picture presented at the end of a frame
// is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kSwingJointLineEvery = 30;
inline constexpr u32 kSwingJointPlates = 4;
// Plate i's centre: x = kSwingJointFirst + kSwingJointPitch x i, y 0, z 0.
inline constexpr f32 kSwingJointFirst = -90.0f;
inline constexpr f32 kSwingJointPitch = 60.0f;
inline constexpr f32 kSwingJointHalf = 20.0f;
// The root joint's radius: a jointed unit's bounds are its joints' spheres, this one holding the row.
inline constexpr f32 kSwingJointRootRadius = 120.0f;
inline constexpr u32 kSwingJointColour = 0x00FF00;
inline constexpr u32 kSwingJointClearColour = 0xFF000000u;
inline constexpr f32 kSwingJointWeight = 6.0f;
inline constexpr f32 kSwingJointEye[3] = {0.0f, 200.0f, 260.0f};
inline constexpr f32 kSwingJointTarget[3] = {0.0f, 0.0f, 0.0f};
inline constexpr f32 kSwingJointDirection[3] = {1.0f, 0.0f, 0.5f};
inline constexpr f32 kSwingJointDirectionalAmplification = 2.0f;
inline constexpr f32 kSwingJointDirectionalFrequency = 0.02f;
inline constexpr f32 kSwingJointPointPos[3] = {-150.0f, 10.0f, -10.0f};
inline constexpr f32 kSwingJointPointRange = 60.0f;
inline constexpr f32 kSwingJointPointAmplification = 3.0f;
inline constexpr f32 kSwingJointPointFrequency = 0.05f;

class SwingJointsScene {
public:
    // Needs the shader system (the package's position layout and sway technique) and the unit and
    // camera systems; the units go to move line `line`, the camera to `line` + 1. Null, with a line
    // on stderr, when the model or the swing file is refused.
    static std::unique_ptr<SwingJointsScene> start(sUnit& units, sCamera& cameras, u32 line);
    // After the unit manager deleted the units.
    ~SwingJointsScene();
    SwingJointsScene(const SwingJointsScene&) = delete;
    SwingJointsScene& operator=(const SwingJointsScene&) = delete;

    // After the frame: its lines, every kSwingJointLineEvery frames.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit SwingJointsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
