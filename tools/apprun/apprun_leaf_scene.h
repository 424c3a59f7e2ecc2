#pragma once

// The "leaf-models" scene of apprun: a flat quad model (the model fixtures' lit vertex, in a textured
// standard material from its material list, under a sun) to the right of the screen's centre column in
// front of the camera of viewport 0, beside its mirror, a uModelSymmetry of the same model whose
// world matrix reflects it about the plane x = 0 (the centre column), and a uFacial playing a
// looping face animation on a model of a few face joints that draws nothing.
//
// The quad is wound one way only (counter-clockwise seen from the camera) and is asymmetric: its
// left side slants, so only a true mirror covers the mirror image of its pixels. Both are drawn in one
// colour on the clear colour; as everywhere, the picture presented at the end of a frame is the one
// recorded in the frame before.
//
// The face: a root, a jaw and a brow. The pattern moves the jaw from its neutral place
// (0, kLeafJawNeutralY, 0) toward (0, kLeafJawOpenY, 0) and turns the brow from its neutral
// rotation toward kLeafBrowTurn radians about z, both by the weight of expression 1, which rises
// linearly from 0 at frame 0 to 1 at frame kLeafWeightPeakFrame and falls back to 0 at the
// animation's end, kLeafFaceFrames. The animation loops and steps one frame a frame.
//
// After every kLeafLineEvery frames of the run (F frames run, 1 first) it prints
//   "leaf-models frame F: facial frame R weight W jaw Y brow Z"
// R the facial unit's frame, W its expression 1 weight there, Y the jaw's translation y and Z the
// brow's rotation z (three places each).

#include "port/sys/types.h"

#include <memory>

class sUnit;
class sCamera;

inline constexpr u32 kLeafLineEvery = 30;
inline constexpr u32 kLeafFaceFrames = 100;
inline constexpr u32 kLeafWeightPeakFrame = 50;
inline constexpr f32 kLeafJawNeutralY = -10.0f;
inline constexpr f32 kLeafJawOpenY = -30.0f;
inline constexpr f32 kLeafBrowTurn = 0.4f;
// The quad's corners (x, y) at z = 0, counter-clockwise seen from +z.
inline constexpr f32 kLeafQuadCorners[4][2] = {
    {40.0f, -60.0f}, {160.0f, -60.0f}, {160.0f, 60.0f}, {90.0f, 60.0f}};
inline constexpr u32 kLeafCameraDistance = 500;
// The quad's colour and the clear colour (0x00RRGGBB): channels of 0 or 1, which the picture path
// keeps as they are.
inline constexpr u32 kLeafQuadColour = 0x00FFFF;
inline constexpr u32 kLeafClearColour = 0x000000;

class LeafModelsScene {
public:
    // Needs the shader system (the package's position layout and model programs) and the unit and
    // camera systems. The quad and its mirror go to move line `line`, the face model to `line` + 1,
    // the facial unit after it to `line` + 2 and the camera to `line` + 3. Null, with a line on
    // stderr, when the model or the face data is refused.
    static std::unique_ptr<LeafModelsScene> start(sUnit& units, sCamera& cameras, u32 line);
    // Releases the scene's own references and frees the face data; after the unit manager deleted
    // the units.
    ~LeafModelsScene();
    LeafModelsScene(const LeafModelsScene&) = delete;
    LeafModelsScene& operator=(const LeafModelsScene&) = delete;

    // Prints the line when `frame` (0 first) completes a multiple of kLeafLineEvery frames.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit LeafModelsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
