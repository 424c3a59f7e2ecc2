#pragma once

// The "tiny-chain" scene of apprun: the model fixtures' strand (tiny_chain_fixture.h), a tiny chain
// of ten nodes on a model whose motion swings its root sideways, over a floor triangle of a
// collision system the scene owns and past a ball registered with its collider every frame. The
// chain and the model move on two of the unit manager's lines, a motion frame a frame. The strand
// falls from its rest line (frames 0 to about 25), lands on the floor and swings onto the ball and
// off it. Every kTinyChainLineFrames frames (from frame 0), after the collider's pass, it prints
//   "tiny-chain frame F: floor clearance C ball clearance B stretch S per cent nan N"
// C the lowest node's height above the floor less its radius (at least 0), B the least distance of
// a node's surface outside the ball (at least 0 within 1e-3), S the worst segment's
// |length - rest| / rest in per cent (three places each; within 1) and N the non-finite floats
// among the nodes' matrices.
//
// The chain's file runs the interleaved schedule, the collision passes among its length sweeps
// (TinyStrandSolve::Interleaved): with the per-group schedule the collisions run once after the
// sweeps and push nodes out of the ball and the floor whatever that does to the segments, which
// then stretch by near a fifth while the strand lies on the ball.
//
// Seen from the side (x right, y up; the world point (kTinyChainSideCentreX, kTinyChainViewCentreY)
// at the centre of the picture's left half) and from the front (z right, y up, along which the root
// swings; (0, kTinyChainViewCentreY) at the centre of its right half), kTinyChainPixelsPerUnit pixels
// a unit, the tool's system-menu primitive group draws in each view the floor (edge-on, a line
// kTinyChainViewHalfWidth units either side of the view's centre) in kTinyChainFloorColour, the
// ball's outline in kTinyChainBallColour and the strand through its nodes in
// kTinyChainStrandColour, on the clear colour. As everywhere, the picture presented at the end of a
// frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

// Three lines in the fall, the rest as it lies on the floor and swings over the ball.
inline constexpr u32 kTinyChainLineFrames = 10;
// Each view a half of the picture: the strand reaches from x -40 to 50 and z -38 to 38 as it swings.
inline constexpr f32 kTinyChainPixelsPerUnit = 3.5f;
inline constexpr f32 kTinyChainSideCentreX = 5.0f;
inline constexpr f32 kTinyChainViewCentreY = 20.0f;
inline constexpr f32 kTinyChainViewHalfWidth = 45.0f;
inline constexpr u32 kTinyChainBallSegments = 32;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kTinyChainStrandColour = 0xFFFFFFFFu;
inline constexpr u32 kTinyChainBallColour = 0xFFFF0000u;
inline constexpr u32 kTinyChainFloorColour = 0xFF00FF00u;
inline constexpr u32 kTinyChainClearColour = 0xFF000000u;

class TinyChainScene {
public:
    // The chain goes to move line `line` and the model to `line + 1`: the units of a parallel line
    // move at once, and the chain's move (its collider registration reads the nodes the model's
    // evaluation steps) must be done before its model evaluates. Sets the camera system's clear
    // colour. Null, with a line on stderr, when the floor, the motion, the chain's file or a
    // unit is refused.
    static std::unique_ptr<TinyChainScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; the world they read (collision system, model, motion,
    // chain file) is kept here, so the scene goes after the units.
    ~TinyChainScene();
    TinyChainScene(const TinyChainScene&) = delete;
    TinyChainScene& operator=(const TinyChainScene&) = delete;

    // Before the units move: the ball's registration.
    void beginFrame();
    // After the units moved: the collider's pass and the frame's line, every kTinyChainLineFrames
    // frames.
    void endFrame(u32 frame);
    // Records the floor, the ball and the strand of both views into `recorder`'s open primitive
    // group, in clip space over the render system's screen.
    void drawStrand(cDraw* recorder);

private:
    struct Parts;
    explicit TinyChainScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
