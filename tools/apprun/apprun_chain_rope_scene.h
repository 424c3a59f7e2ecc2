#pragma once

// The "chain-rope" scene of apprun: a rope of kRopeNodes joints hanging from a hip, simulated by a
// chain constraint of one link-spring chain (the first node fixed on the joint just under the hip,
// the others free point masses of mass 1 under the unit's gravity, kRopeSegment apart at rest, no
// angle limits, no collision). The hip (joint 0 at kRopeHipHeight) swings along x by kRopeSwing sin(2
// pi f / kRopePeriod) for the first kRopeSwingFrames frames (f the frame, 0 first) and then stays at
// x = 0, so the rope trails it and then settles to hang straight under it. Every kRopeLineEvery
// frames (from frame 0), after the units moved, it prints
//   "chain-rope frame F: hip X tip X Y hang H stretch S nan N"
// the hip's x, the last joint's place, how far the tip hangs below the fixed node (three places), the
// largest stretch of a link over its rest length (per cent, three places) and the non-finite floats
// among the nodes' state. Springs, not rods: the links of a hanging rope stretch by the weight below
// them, mass x gravity / spring per free node below (kRopeSpring), which is the stretch it settles to.
//
// The tool's system-menu primitive group draws the rope, from the hip through every joint, as a strip,
// kRopePixelsPerUnit pixels a unit with (0, kRopeViewCentreY) at the centre of the picture (x right,
// y up), on the clear colour. As everywhere, the picture presented at the end of a frame is the one
// recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kRopeLineEvery = 10;
inline constexpr u32 kRopeNodes = 6;
inline constexpr f32 kRopeSegment = 20.0f;
inline constexpr f32 kRopeHipHeight = 100.0f;
inline constexpr f32 kRopeSpring = 40.0f;
inline constexpr f32 kRopeSwing = 60.0f;
inline constexpr u32 kRopePeriod = 60;
inline constexpr u32 kRopeSwingFrames = 60;
inline constexpr u32 kRopeSolve = 16;
inline constexpr f32 kRopeGravity = 0.98f; // the unit's default
inline constexpr f32 kRopePixelsPerUnit = 1.5f;
inline constexpr f32 kRopeViewCentreY = 40.0f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kRopeColour = 0xFFFFFF00u;
inline constexpr u32 kRopeClearColour = 0xFF000000u;

class ChainRopeScene {
public:
    // The chain goes to move line `line` and the model to `line + 1`: the chain's move must be in
    // before its model evaluates. Sets the camera system's clear colour. Null, with a line on stderr,
    // when the chain's file or a unit is refused.
    static std::unique_ptr<ChainRopeScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; the chain resource and the joints they read are kept here,
    // so the scene goes after the units.
    ~ChainRopeScene();
    ChainRopeScene(const ChainRopeScene&) = delete;
    ChainRopeScene& operator=(const ChainRopeScene&) = delete;

    // Before the units move: the hip's place for frame `frame`.
    void beginFrame(u32 frame);
    // After the units moved: the frame's line, every kRopeLineEvery frames.
    void endFrame(u32 frame);
    // Records the rope into `recorder`'s open primitive group, in clip space over the render
    // system's screen.
    void drawRope(cDraw* recorder);

private:
    struct Parts;
    explicit ChainRopeScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
