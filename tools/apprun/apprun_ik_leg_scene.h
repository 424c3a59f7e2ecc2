#pragma once

// The "ik-leg" scene of apprun: the model fixtures' constraint leg (ik_leg_fixture.h) stepping over
// the leg-slope fixture's slope, one triangle of a collision system the scene owns. The hip follows
// a swaying, bobbing and turning carrier model's pelvis (a parent constraint), a two-bone IK steps
// the ankle after an animated target whose stance dips into the slope, its ground check holding the
// ankle on the slope there, and the toe looks ahead within a rotation limit. The carrier and the
// four constraint units move on one line of the unit manager and the leg on the next: the units of
// a line move in parallel, and the leg's joint evaluation reads the carrier's pelvis. The step's
// cycle is kIkLegCycleFrames frames (frame 0 the middle of a stance, the swing round the middle of
// the cycle); every kIkLegLineFrames frames (from frame 0), after the units moved, it prints
//   "ik-leg frame F: foot distance D ankle X Y Z toe turn T nan N"
// D the ankle's height above the slope along its normal (six places: within 1e-3 of 0 in a stance,
// the swing's lift above the slope in a swing), X Y Z the ankle's world place where the IK put it
// (six places: on the path's target, lifted onto the slope in a stance), T the toe's largest turn
// from the ankle about an axis in degrees (three places; the rotation limit holds it within
// kIkLegToeLimitDegrees) and N the non-finite entries of the leg's joint world matrices (target 0).
//
// Seen from the side (x right, y up), kIkLegPixelsPerUnit pixels a unit from the screen centre,
// which is the world point (0, kIkLegViewCentreY), the tool's system-menu primitive group draws the
// slope triangle (edge-on, a line) in kIkLegGroundColour, the joints as a strip from the hip
// through the knee to the ankle in kIkLegBoneColour and on from the ankle to the toe (the foot) in
// kIkLegFootColour, on the clear colour. As everywhere, the picture presented at the end of a frame
// is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

// Ten lines a step: three in each half of the stance, four in the swing.
inline constexpr u32 kIkLegLineFrames = 10;
inline constexpr f32 kIkLegPixelsPerUnit = 400.0f;
inline constexpr f32 kIkLegViewCentreY = 0.45f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kIkLegBoneColour = 0xFFFFFFFFu;
inline constexpr u32 kIkLegFootColour = 0xFFFF0000u;
inline constexpr u32 kIkLegGroundColour = 0xFF00FF00u;
inline constexpr u32 kIkLegClearColour = 0xFF000000u;

class IkLegScene {
public:
    // The carrier and the constraint units go to move line `line`, the leg to `line + 1`. Sets the
    // camera system's clear colour. Null, with a line on stderr, when the slope or a unit is refused.
    static std::unique_ptr<IkLegScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; the models' resources and the slope are kept here, so the
    // scene goes after the units.
    ~IkLegScene();
    IkLegScene(const IkLegScene&) = delete;
    IkLegScene& operator=(const IkLegScene&) = delete;

    // Before the units move: the carrier's place and the IK's target for the frame.
    void beginFrame(u32 frame);
    // After the units moved: the frame's line, every kIkLegLineFrames frames.
    void endFrame(u32 frame);
    // Records the slope and the joints into `recorder`'s open primitive group, in clip space over the
    // render system's screen.
    void drawLeg(cDraw* recorder);

private:
    struct Parts;
    explicit IkLegScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
