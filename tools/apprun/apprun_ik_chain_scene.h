#pragma once

// The "ik-chain" scene of apprun: the model fixtures' ik-chain scene (ik_chain_fixture.h). A leg
// bent by the general IK steps over a slope, its ground check holding the foot on it; a strand of
// six nodes hangs from the hip, a chain unit keeping it out of the slope and the thigh's capsule;
// three decals of one adhesion unit lie on the slope. The IK moves on one line of the unit manager,
// the leg on the next, the chain, the decals and the camera on the one after. The walk's step is
// 100 frames (frame 1 the middle of a stance, the swing round the middle of the step); every
// kIkChainLineFrames frames it prints
//   "ik-chain frame F: foot distance D foot X Y Z penetration P contacts S C nan N decal batches B"
// F the frames run (1 first), D the foot's height above the slope (the fixture's units, six
// places: within 1e-3 of 0 in a stance, the swing's lift in a swing), X Y Z the foot's world place
// where the IK put it (scene units, three places: on the walk's target, lifted onto the slope in a
// stance), P the deepest reach of a strand node into the slope or the capsule (target 0 within
// 1e-3), S and C the strand nodes touching the slope and the thigh's capsule, N the non-finite
// entries of the leg's joint world matrices and the strand's node places (target 0), B the
// primitive batches the decals recorded in the last drawn frame (target 1).
//
// Viewport 0's camera looks at (0, kIkChainLookY, 0) from kIkChainCameraPos. The decals draw in
// kIkChainDecalColour through the view hooks; the tool's system-menu primitive group draws the
// slope's outline in kIkChainSceneGroundColour, the leg from hip to foot in kIkChainSceneLegColour
// and the strand in kIkChainSceneStrandColour, projected through viewport 0's matrices, over the
// clear colour. As everywhere, the picture presented at the end of a frame is the one recorded in
// the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

// Ten lines a step: the stance's and the swing's.
inline constexpr u32 kIkChainLineFrames = 10;
// Scene units (the fixture's walk grown 100 times).
inline constexpr f32 kIkChainLookY = 30.0f;
inline constexpr f32 kIkChainCameraPos[3] = {0.0f, 160.0f, 220.0f};
// The outlined part of the slope: x and z within these of the origin.
inline constexpr f32 kIkChainSlopeViewX = 80.0f;
inline constexpr f32 kIkChainSlopeViewZ = 60.0f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kIkChainSceneLegColour = 0xFFFFFFFFu;
inline constexpr u32 kIkChainSceneStrandColour = 0xFFFF0000u;
inline constexpr u32 kIkChainSceneGroundColour = 0xFF00FF00u;
inline constexpr u32 kIkChainSceneClearColour = 0xFF000000u;

class IkChainScene {
public:
    // The IK goes to move line `line`, the leg to `line + 1`, the chain, the decals and the camera
    // to `line + 2`. Sets the camera system's clear colour and viewport 0's camera. Null, with a
    // line on stderr, when the slope, a resource or a unit is refused.
    static std::unique_ptr<IkChainScene> start(sUnit& units, sCamera& cameras, u32 line);
    // After the unit manager deleted the units: the resources and the slope are kept here. Puts
    // back the view hooks it counts the batches through.
    ~IkChainScene();
    IkChainScene(const IkChainScene&) = delete;
    IkChainScene& operator=(const IkChainScene&) = delete;

    // Before the units move: the hip's place and the IK's target for the frame.
    void beginFrame(u32 frame);
    // After the units moved: the frame's line, every kIkChainLineFrames frames.
    void endFrame(u32 frame);
    // Records the slope's outline, the leg and the strand into `recorder`'s open primitive group.
    void drawLines(cDraw* recorder);

private:
    struct Parts;
    explicit IkChainScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
