#pragma once

// The "constraint-order" scene of apprun: a model of three joints in a chain along +x, joint 0 the
// root at (kConstraintRootX, kConstraintRootY), joints 1 and 2 each kConstraintBoneLength further,
// with two constraint units of the scene's own, moved by the unit manager before the model:
//   "turn" on joint 0 turns it about its own place, about +z, by kConstraintTurnDegrees times its
//          blend weight; joints 1 and 2 follow. Its mBlend is 0, so the weight falls from 1 by
//          kConstraintBlendSpeed a frame: 0.98 after its first move (frame 0), then one step a
//          frame until the step of frame kConstraintBlendEndFrame lands on 0 exactly (the step
//          before leaves a few 1e-7 in float, which prints as 0.000); it never goes below.
//   "bend" on joint 2 turns it about joint 1's place (which it reads), about +z, by
//          kConstraintBendDegrees times its blend weight, which stays at 1.
// The model's joint evaluation runs each joint's chain right after the joint, so "turn" runs first.
// Each frame, after the units moved, it prints
//   "constraint-order frame F: applied A,B weights W1 W2"
// A,B the names of the constraints in the order that frame's evaluation applied them,
// comma-separated ("-" for none), W1 and W2 the blend weights of "turn" and "bend" with three
// places.
//
// The joints are drawn, in the tool's system-menu primitive group, as a line strip from joint 0 to
// joint 1 to joint 2: their world translations, kConstraintPixelsPerUnit pixels a unit of x (right)
// and y (up) from the screen centre, on the clear colour. As everywhere, the picture presented at
// the end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

inline constexpr f32 kConstraintRootX = -100.0f;
inline constexpr f32 kConstraintRootY = -50.0f;
inline constexpr f32 kConstraintBoneLength = 100.0f;
inline constexpr f32 kConstraintTurnDegrees = 60.0f;
inline constexpr f32 kConstraintBendDegrees = 90.0f;
inline constexpr f32 kConstraintBlendSpeed = 0.02f;
inline constexpr u32 kConstraintBlendEndFrame = 50;
inline constexpr f32 kConstraintPixelsPerUnit = 1.5f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kConstraintLineColour = 0xFFFFFFFFu;
inline constexpr u32 kConstraintClearColour = 0xFF000000u;

class ConstraintOrderScene {
public:
    // The constraints go to move line `line`, the model to `line` + 1, so that the weights have
    // stepped before the model applies them. Sets the camera system's clear colour. Null, with a
    // line on stderr, when a unit or a link is refused.
    static std::unique_ptr<ConstraintOrderScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; their model resource is kept here, so the scene goes
    // after them.
    ~ConstraintOrderScene();
    ConstraintOrderScene(const ConstraintOrderScene&) = delete;
    ConstraintOrderScene& operator=(const ConstraintOrderScene&) = delete;

    // Before the units move: a new frame's record of applications.
    void beginFrame(u32 frame);
    // After the units moved: the frame's line.
    void endFrame(u32 frame);
    // Records the joints' line strip into `recorder`'s open primitive group, in clip space over the
    // render system's screen.
    void drawJoints(cDraw* recorder);

private:
    struct Parts;
    explicit ConstraintOrderScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
