#pragma once

// The "tail-chain" scene of apprun: the model fixtures' tail (tail_chain_fixture.h), a six-node
// chain constraint behind a hip that turns in place about y, held out of a box the hip carries,
// each step checked against the coprocessor job. The chain and the model move on the unit
// manager's lines, the turn a frame a frame. The tail starts level, falls against the box's back
// face and settles in its first second, then trails the turn. Every kTailChainLineFrames frames
// (from frame 0), after the units moved, it prints
//   "tail-chain frame F: penetration P last move M angle past A node K angles X Y Z job difference J
//    nan N"
// (one line) P the deepest reach of a node's sphere into the box, M the largest distance a free
// node went in the step's last integration, A the largest angle of a node past its limits
// (radians), K the limited node nearest to or furthest past its limits and X Y Z its angles as the
// limit reads them (ZXY, radians), J the largest difference between the unit's step and the job's
// (six places each) and N the non-finite floats among the nodes' state.
//
// Settled, P and A stay within 1e-3. In the first second they do not, and the chain's rules give
// that: each sub-step collides, then limits the angles, then integrates, so a node falling against
// the box ends a step inside it by up to M; and the limit clamps the angles of the shortest arc
// from the rest direction and sets the node where the clamped rotation turns that direction,
// which the z angle does not change: read again, the place's shortest arc has the z angle its x
// and y give. As the first free node swings through hanging straight down (near a quarter turn
// about x) that is up to about 0.24 past the z limit, and clamping z cannot move the node to meet
// it (tailLimitReadsPast gives the reading).
//
// The tool's system-menu primitive group draws, kTailChainPixelsPerUnit pixels a unit, the scene
// seen from above (x right, z up, the hip at the centre of the picture's left half) and from the
// hip's side, turning with it (right the way the tail points from the hip, y up, the hip's axis at
// height kTailChainSideCentreY at the centre of its right half, where the tail hangs against the
// box's back face): the box's edges as the hip carries it in kTailChainBoxColour and the tail
// through its nodes in kTailChainTailColour, on the clear colour. As everywhere, the picture
// presented at the end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

// Six lines a second: the fall and the settling in the first, then the turn.
inline constexpr u32 kTailChainLineFrames = 10;
inline constexpr f32 kTailChainPixelsPerUnit = 8.0f;
// Half way down the box, which hangs from just below the hip to 26.5 units under it.
inline constexpr f32 kTailChainSideCentreY = 27.0f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kTailChainTailColour = 0xFFFFFFFFu;
inline constexpr u32 kTailChainBoxColour = 0xFF00FF00u;
inline constexpr u32 kTailChainClearColour = 0xFF000000u;

class TailChainScene {
public:
    // The chain goes to move line `line` and the model to `line + 1`: the units of a parallel line
    // move at once, and the chain's move must be in before its model evaluates. Sets the camera
    // system's clear colour. Null, with a line on stderr, when the chain's or the box's file or a
    // unit is refused.
    static std::unique_ptr<TailChainScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; the world they read (model, chain and collision files)
    // is kept here, so the scene goes after the units.
    ~TailChainScene();
    TailChainScene(const TailChainScene&) = delete;
    TailChainScene& operator=(const TailChainScene&) = delete;

    // Before the units move: the hip's turn for frame `frame`.
    void beginFrame(u32 frame);
    // After the units moved: the frame's line, every kTailChainLineFrames frames.
    void endFrame(u32 frame);
    // Records the box and the tail, from above and from the side, into `recorder`'s open primitive
    // group, in clip space over the render system's screen.
    void drawTail(cDraw* recorder);

private:
    struct Parts;
    explicit TailChainScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
