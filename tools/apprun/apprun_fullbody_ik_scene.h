#pragma once

// The "fullbody-ik" scene of apprun: the model fixtures' full-body IK walk (fbik_walk_scene.h). A
// 60-joint body walks forward under a full-body IK model whose hand effectors hold two fixed points
// at chest height; the body moves on one line of the unit manager, the IK model and the camera on
// the next. Every kFullbodyIkLineFrames frames it prints
//   "fullbody-ik frame F: right hand D1 shoulder S1 pulled yes|no left hand D2 shoulder S2
//    pulled yes|no finite yes|no"
// (one line) F the frames run (1 first); per hand D the distance of the body's hand joint from its
// point, S the distance of the body's shoulder (upper-arm joint) from the point as the solve left
// it, and whether the solve found that hand beyond its arm's reach and pulled the body toward it
// (after its first iteration, which only swings the collars); last, whether every joint world
// matrix of the body and of the IK model's skeleton is finite.
// While the walk keeps a point in reach of its shoulder (its whole first kFbikWalkCycleFrames
// frames) nothing is pulled and the hand holds its point within 1e-3. Later the body walks past
// the points and the solve pulls its upper body back and bends it over: it moves the body until
// each point is within the arm's length of the shoulder as its iterations reckon it, and the
// final pose, which turns the collars by the spine's shares of the turn rather than by the whole
// turn the iterations applied (shares whose blends are not renormalised, so the spine's matrices
// stretch by a few parts in ten thousand), can leave a pulled point a few thousandths beyond the
// straight arm (0.0048 at frame 300; the farther the body has walked on, the more). A hand then
// holds its point within 1e-3 plus how far S exceeds kFbikWalkArmLength.
//
// Viewport 0's camera looks at kFullbodyIkLook from kFullbodyIkCameraPos. The tool's system-menu
// primitive group draws each of the body's bones (joint to parent) in kFullbodyIkSceneBoneColour
// and a cross of three axis lines kFullbodyIkCrossHalf long either side of each point in
// kFullbodyIkScenePointColour, projected through viewport 0's matrices, over the clear colour. As
// everywhere, the picture presented at the end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kFullbodyIkLineFrames = 5;
// From the body's right, a little behind and above it: the walk goes to the right, past the points.
inline constexpr f32 kFullbodyIkLook[3] = {0.0f, 95.0f, 40.0f};
inline constexpr f32 kFullbodyIkCameraPos[3] = {-280.0f, 200.0f, -40.0f};
inline constexpr f32 kFullbodyIkCrossHalf = 6.0f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kFullbodyIkSceneBoneColour = 0xFFFFFFFFu;
inline constexpr u32 kFullbodyIkScenePointColour = 0xFFFF00FFu;
inline constexpr u32 kFullbodyIkSceneClearColour = 0xFF000000u;

class FullbodyIkScene {
public:
    // The body goes to move line `line`, the IK model and the camera to `line + 1`. Sets the camera
    // system's clear colour and viewport 0's camera. Null, with a line on stderr, without a resource
    // manager or when a resource or a unit is refused.
    static std::unique_ptr<FullbodyIkScene> start(sUnit& units, sCamera& cameras, u32 line);
    // After the unit manager deleted the units, before the resource manager goes: the scene holds
    // the walk and references on the resources.
    ~FullbodyIkScene();
    FullbodyIkScene(const FullbodyIkScene&) = delete;
    FullbodyIkScene& operator=(const FullbodyIkScene&) = delete;

    // After the units moved: the frame's line, every kFullbodyIkLineFrames frames.
    void endFrame(u32 frame);
    // Records the body's bones and the two crosses into `recorder`'s open primitive group.
    void drawLines(cDraw* recorder);

private:
    struct Parts;
    explicit FullbodyIkScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
