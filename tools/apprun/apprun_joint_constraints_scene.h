#pragma once

// The "joint-constraints" scene of apprun: seven small joint models side by side, each held or
// re-posed by one kind of joint unit, drawn as line strips through their joints. Each chain model has
// three joints along its own +x, kJointCnsBone apart, joint 0 at the unit's position; a swing angle
// a(f) = kJointCnsSwingDegrees * sin(2 pi f / kJointCnsPeriod) and a phase t(f) = 2 pi f /
// kJointCnsPeriod step with the frame f (0 first), set before the units move:
//   carrier + parent-n  a carrier chain at kJointCnsCarrierRoot turned by a(f) about +z, and a
//                       multi-parent constraint (a skeleton of three nodes) that puts each joint of a
//                       follower chain (placed elsewhere) on the carrier's joint of the same number;
//   joint-offset        a chain at kJointCnsOffsetRoot whose joint 1 is turned by a(f) degrees about
//                       its own z, so joint 2 swings about joint 1;
//   matrix              a chain at kJointCnsMatrixRoot whose joint 2 is driven to the world matrix
//                       placed at kJointCnsMatrixCentre + kJointCnsMatrixRadius (cos t, sin t);
//   scale-normalize     a chain at kJointCnsScaleRoot scaled by kJointCnsScale and turned by a(f),
//                       whose joint 1 has the scale taken out: the first bone is kJointCnsScale times
//                       kJointCnsBone, the second kJointCnsBone;
//   group               a chain at kJointCnsGroupRoot curled by a group of three nodes that turns each
//                       joint it is handed by c(f) = kJointCnsCurlDegrees (1 - cos t) / 2 about its own
//                       place, in the model's evaluation order;
//   eyes                a head at kJointCnsHeadRoot with eyes kJointCnsEyeSpacing to either side
//                       (left at +x), turned by an eye look-at toward the target (head x +
//                       kJointCnsEyeSweep sin t, head y, kJointCnsEyeDepth) within its limits: about y
//                       kJointCnsEyeInside degrees toward the nose (the left eye toward -x, the right
//                       toward +x) and kJointCnsEyeOutside away from it, kJointCnsEyeUpDown about x;
//   animator            a chain at kJointCnsAnimatorRoot re-posed after its move by a joint animator
//                       that lifts the pose it captured by kJointCnsLift sin t.
// Every kJointCnsLineEvery frames (from frame 0), after the units moved, it prints
//   "joint-constraints frame F parent-n: tip X Y gap G"
//   "joint-constraints frame F joint-offset: tip X Y"
//   "joint-constraints frame F matrix: joint X Y"
//   "joint-constraints frame F scale-normalize: rows A B bones C D"
//   "joint-constraints frame F group: order O tip X Y"
//   "joint-constraints frame F eyes: target X yaw L R"
//   "joint-constraints frame F animator: captured Y rise D"
// with the follower's joint 2 and the largest distance of a follower joint from its carrier joint;
// the offset chain's joint 2; the matrix chain's joint 2; the axis-row lengths of the scale chain's
// joints 0 and 1 and its two bone lengths; the joint numbers the group was handed, comma-separated,
// and the curled chain's joint 2; the target's x and each eye's turn about y (degrees, atan2 of its
// z axis's x and z); the animator chain's joint 2 height as captured and its rise above that after
// the write-back (three places each).
//
// The tool's system-menu primitive group draws every chain as a strip through its three joints, the
// follower over the carrier, and the eyes and the target seen from above (a point's depth z added
// to its height y): each eye's z axis kJointCnsEyeLine long from the eye, the target a vertical
// stroke kJointCnsTargetStroke high about it. One world unit a pixel at 640 x 480 with (0, 0)
// at the centre (x right, y up; other sizes scale the same view), on the clear colour. As
// everywhere, the picture presented at the end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kJointCnsLineEvery = 5;
inline constexpr u32 kJointCnsPeriod = 60;
inline constexpr f32 kJointCnsBone = 40.0f;
inline constexpr f32 kJointCnsSwingDegrees = 40.0f;
inline constexpr f32 kJointCnsCarrierRoot[2] = {-280.0f, 120.0f};
inline constexpr f32 kJointCnsFollowerRest[2] = {-280.0f, 200.0f};
inline constexpr f32 kJointCnsOffsetRoot[2] = {-80.0f, 120.0f};
inline constexpr f32 kJointCnsMatrixRoot[2] = {100.0f, 120.0f};
inline constexpr f32 kJointCnsMatrixCentre[2] = {220.0f, 120.0f};
inline constexpr f32 kJointCnsMatrixRadius = 40.0f;
inline constexpr f32 kJointCnsScaleRoot[2] = {-280.0f, -60.0f};
inline constexpr f32 kJointCnsScale = 2.0f;
inline constexpr f32 kJointCnsGroupRoot[2] = {-80.0f, -60.0f};
inline constexpr f32 kJointCnsCurlDegrees = 60.0f;
inline constexpr f32 kJointCnsHeadRoot[2] = {180.0f, -60.0f};
inline constexpr f32 kJointCnsEyeSpacing = 10.0f;
inline constexpr f32 kJointCnsEyeSweep = 100.0f;
inline constexpr f32 kJointCnsEyeDepth = 80.0f;
inline constexpr f32 kJointCnsEyeInside = 20.0f;
inline constexpr f32 kJointCnsEyeOutside = 35.0f;
inline constexpr f32 kJointCnsEyeUpDown = 30.0f;
inline constexpr f32 kJointCnsEyeLine = 30.0f;
inline constexpr f32 kJointCnsTargetStroke = 16.0f;
inline constexpr f32 kJointCnsAnimatorRoot[2] = {-80.0f, -180.0f};
inline constexpr f32 kJointCnsLift = 30.0f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kJointCnsCarrierColour = 0xFF0000FFu;
inline constexpr u32 kJointCnsFollowerColour = 0xFFFFFFFFu;
inline constexpr u32 kJointCnsOffsetColour = 0xFFFFFF00u;
inline constexpr u32 kJointCnsMatrixColour = 0xFF00FFFFu;
inline constexpr u32 kJointCnsScaleColour = 0xFFFF00FFu;
inline constexpr u32 kJointCnsGroupColour = 0xFF00FF00u;
inline constexpr u32 kJointCnsEyeColour = 0xFFFF0000u;
inline constexpr u32 kJointCnsAnimatorColour = 0xFFFFFFFFu;
inline constexpr u32 kJointCnsClearColour = 0xFF000000u;

class JointConstraintsScene {
public:
    // The constraint units go to move line `line`, the carrier to `line` + 1 and the other models
    // to `line` + 2, so that each constraint has stepped and the carrier has its pose before a model
    // reads them; the animator re-poses in the late move. Sets the camera system's clear colour.
    // Null, with a line on stderr, when a unit or a link is refused.
    static std::unique_ptr<JointConstraintsScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; their model resources are kept here, so the scene goes
    // after them.
    ~JointConstraintsScene();
    JointConstraintsScene(const JointConstraintsScene&) = delete;
    JointConstraintsScene& operator=(const JointConstraintsScene&) = delete;

    // Before the units move: the swing, the matrix, the curl, the target and the lift of frame
    // `frame`.
    void beginFrame(u32 frame);
    // After the units moved: the frame's lines, every kJointCnsLineEvery frames.
    void endFrame(u32 frame);
    // Records the chains, the eyes and the target into `recorder`'s open primitive group, in clip
    // space over the render system's screen.
    void drawJoints(cDraw* recorder);

private:
    struct Parts;
    explicit JointConstraintsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
