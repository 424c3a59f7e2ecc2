#pragma once

// The "leg-slope" scene of apprun: the model fixtures' leg (leg_slope_fixture.h) walking across a
// slope of kLegSlopeDegrees, one triangle of a collision system the scene owns. The leg's motion
// walks the ankle's goal from -kLegSlopeStride to +kLegSlopeStride along x and back, a little below
// the heel height; the procedural pass solves the leg and stands the foot on the triangle, its up
// axis turned to the slope's normal. The model moves on the unit manager's line, a motion frame a
// frame. Every kLegSlopeLineFrames frames (from frame 0), after the units moved, it prints
//   "leg-slope frame F: foot X Y height error E tilt T degrees nan N"
// X, Y the ankle's world place (four places), E the distance along the cast (from the hip through
// the ankle) from the ankle to the slope less the heel height (six places, target at most 1e-3),
// T the angle between the ankle's up axis and the slope's normal (four places, target at most 1)
// and N the non-finite floats among the joints' poses and world matrices (target 0).
//
// Seen from the side (x right, y up), kLegSlopePixelsPerUnit pixels a unit from the screen centre,
// which is the world point (0, kLegSlopeViewCentreY), the tool's system-menu primitive group draws
// the slope triangle (edge-on, a line) in kLegSlopeGroundColour, the bones as a strip from the
// pelvis through the hip and the knee to the ankle in kLegSlopeBoneColour and the foot as a line
// through the ankle along its x axis, kLegSlopeFootHalf either side, in kLegSlopeFootColour, on
// the clear colour. As everywhere, the picture presented at the end of a frame is the one recorded
// in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kLegSlopeLineFrames = 30;
inline constexpr f32 kLegSlopePixelsPerUnit = 300.0f;
inline constexpr f32 kLegSlopeViewCentreY = 0.45f;
inline constexpr f32 kLegSlopeFootHalf = 0.12f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kLegSlopeBoneColour = 0xFFFFFFFFu;
inline constexpr u32 kLegSlopeFootColour = 0xFFFF0000u;
inline constexpr u32 kLegSlopeGroundColour = 0xFF00FF00u;
inline constexpr u32 kLegSlopeClearColour = 0xFF000000u;

class LegSlopeScene {
public:
    // The model goes to move line `line`. Sets the camera system's clear colour. Null, with a line
    // on stderr, when the ground, the motion or the unit is refused.
    static std::unique_ptr<LegSlopeScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the model; the leg's model, motion list and ground are kept here,
    // so the scene goes after the units.
    ~LegSlopeScene();
    LegSlopeScene(const LegSlopeScene&) = delete;
    LegSlopeScene& operator=(const LegSlopeScene&) = delete;

    // After the units moved: the frame's line, every kLegSlopeLineFrames frames.
    void endFrame(u32 frame);
    // Records the slope, the bones and the foot into `recorder`'s open primitive group, in clip
    // space over the render system's screen.
    void drawLeg(cDraw* recorder);

private:
    struct Parts;
    explicit LegSlopeScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
