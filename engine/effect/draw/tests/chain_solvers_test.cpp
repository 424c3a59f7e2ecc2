/*
 * Runs the rope and strip chain solvers on short, hand-placed chains and compares the nodes with
 * results worked out in double precision. Two fixtures own the memory: ChainSolveRope builds a
 * NodeChain at the front of its own buffer, and ChainSolveStrip points a ChainDescriptor at a
 * vector full of sentinels. A test sets the parameters, places the nodes, calls the solver and
 * reads the outcome through the same pointers, so whatever a step reads must be written before the
 * call. Anchored nodes, untouched velocities and untouched sentinels are compared as strictly as
 * the moved nodes.
 */
#include "engine/effect/draw/chain_solvers.h"

#include "engine/effect/generator/tests/inert_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Expected values stay in double, so that the reference arithmetic does not share the solver's
// single-precision rounding.
struct ChainSolveD3 {
    double x, y, z;
};

double chainSolveDist(const Vector4& a, const Vector4& b) {
    // Converting one operand is enough to make each subtraction happen in double; w takes no part
    // in the distance.
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The tolerance covers x, y and z only, while w must be exactly 0. A strip node that was never
// written still holds 7 in w and fails here even if its position happens to match. A tolerance of
// 0.0 asks for exact equality.
void chainSolveExpectNear(const Vector4& v, const ChainSolveD3& e, double tol) {
    EXPECT_NEAR(v.x, e.x, tol);
    EXPECT_NEAR(v.y, e.y, tol);
    EXPECT_NEAR(v.z, e.z, tol);
    EXPECT_EQ(v.w, 0.0f);
}

// Room for positions and velocities and two spare vectors, all filled with a sentinel.
struct ChainSolveStrip {
    // The descriptor keeps a pointer into this vector, so the vector must not be resized after
    // construction, and a copied fixture would have a chain that still points at the first one's
    // nodes.
    std::vector<Vector4> nodes;
    ChainDescriptor chain;
    ChainSolveStrip(u32 type, u32 n) : nodes(2 * n + 2, Vector4{7.0f, 7.0f, 7.0f, 7.0f}) {
        chain.init(nodes.data(), type, n);
    }
    Vector4* P() { return chain.positions(); }
    Vector4* V() { return chain.velocities(); }
};

// A rope record with its arrays behind it: m velocities, then two halves of positions.
struct ChainSolveRope {
    // Must stay declared before the chain reference: members are initialised in declaration order,
    // and the NodeChain is constructed inside this storage. Nobody runs the chain's destructor;
    // its memory simply goes away with the vector.
    std::vector<Vector4> store;
    NodeChain& chain;
    explicit ChainSolveRope(u32 m)
        : store(NodeChain::bytesFor(m) / sizeof(Vector4)), chain(*new (store.data()) NodeChain()) {
        // The count is stored in eight bits, so a rope of more than 255 nodes would wrap. It has
        // to be set before the position and velocity arrays are used.
        chain.mPointCount = static_cast<u8>(m);
    }
    Vector4* p() { return chain.positions(1); }
    Vector4* v() { return chain.velocities(); }
    void straightX(f32 spacing) {
        for (u32 i = 0; i < chain.nodeCount(); ++i)
            p()[i] = {spacing * f32(i), 0.0f, 0.0f, 0.0f};
    }
};

TEST(DrawChainSolve, DampingRampsInOverTheFirstNodes) {
    struct Case {
        u8 ramp;
        std::array<double, 3> factor; // of nodes 1, 2, 3
    };
    const double d = 0.5;
    // With s = (i / ramp)^2 the expected factor is d x s + (1 - s). For a ramp of 3, node 1 has s
    // = 1/9 and keeps 0.9444 of its velocity, node 2 has s = 4/9 and keeps 0.7778, and node 3 gets
    // the plain 0.5. A ramp of 0 applies the plain damping from node 1 on and must not divide by
    // zero.
    const Case cases[] = {
        {0, {d, d, d}},
        {3, {d / 9 + 8.0 / 9, d * 4 / 9 + 5.0 / 9, d}},
    };
    for (const Case& c : cases) {
        ChainSolveRope rope(4);
        rope.chain.mDamping = f32(d);
        rope.chain.mRampCount = c.ramp;
        rope.straightX(1.0f);
        // The velocity is at right angles to the rope, so its y component shows the damping factor
        // directly: 0.2 becomes 0.1889 at node 1 when the ramp is 3.
        for (u32 i = 0; i < 4; ++i)
            rope.v()[i] = {0.0f, 0.2f, 0.0f, 0.0f};
        // Stiffness 0: the constraints move the nodes but leave the velocities alone.
        rope.chain.step(rope.p(), rope.v(), {}, 1.0f);
        SCOPED_TRACE(int(c.ramp));
        for (u32 i = 1; i < 4; ++i)
            chainSolveExpectNear(rope.v()[i], {0.0, 0.2 * c.factor[i - 1], 0.0}, 1e-6);
        chainSolveExpectNear(rope.v()[0], {0.0, 0.2, 0.0}, 1e-7); // node 0 is fixed
        EXPECT_NEAR(rope.chain.mWorldLength, 3.0f, 1e-5f);
    }
}

TEST(DrawChainSolve, HardConstraintSetsEverySegmentToTheRestLength) {
    ChainSolveRope rope(4);
    rope.chain.mDamping = 0.8f;
    rope.chain.mStiffness = 0.5f;
    const Vector4 before[4] = {
        {0, 0, 0, 0}, {0.2f, 0.1f, 0, 0}, {0.3f, 0.3f, 0.1f, 0}, {0.35f, 0.4f, 0.3f, 0}};
    for (u32 i = 0; i < 4; ++i)
        rope.p()[i] = before[i];
    rope.chain.step(rope.p(), rope.v(), {}, 1.0f);
    // One step is enough because node 0 is fixed and each later node is corrected against a
    // neighbour that already has its final place. Node 1 starts 0.2236 from node 0 and is pushed
    // out to (0.8944, 0.4472, 0). It moves 0.6944 in x, so half of that, 0.3472, remains as its x
    // velocity.
    for (u32 i = 1; i < 4; ++i) {
        EXPECT_NEAR(chainSolveDist(rope.p()[i], rope.p()[i - 1]), 1.0, 1e-5) << i;
        // From rest and without force the node moved by the correction alone, which the velocity
        // keeps times the stiffness.
        chainSolveExpectNear(rope.v()[i],
                             {0.5 * (double(rope.p()[i].x) - before[i].x),
                              0.5 * (double(rope.p()[i].y) - before[i].y),
                              0.5 * (double(rope.p()[i].z) - before[i].z)},
                             1e-5);
    }
    // The segments added up to about 0.70 before the step, so 3 can only be the length after the
    // constraint.
    EXPECT_NEAR(rope.chain.mWorldLength, 3.0f, 1e-5f);
}

TEST(DrawChainSolve, CoincidentNodeGetsNoCorrectionAndShortChainsAreLeft) {
    ChainSolveRope rope(2);
    rope.chain.mStiffness = 0.5f;
    // Two nodes in one place give no direction to correct along. Normalising the zero difference
    // would yield NaN, which the exact comparisons below would reject.
    rope.p()[0] = rope.p()[1] = {1.0f, 2.0f, 3.0f, 0.0f};
    rope.chain.step(rope.p(), rope.v(), {}, 1.0f);
    chainSolveExpectNear(rope.p()[1], {1, 2, 3}, 0.0);
    chainSolveExpectNear(rope.v()[1], {0, 0, 0}, 0.0);

    ChainSolveRope single(1);
    // A stale length, to show that a rope without segments has it reset to 0 although its node is
    // left alone, even under a force.
    single.chain.mWorldLength = 5.0f;
    single.p()[0] = {4.0f, 0.0f, 0.0f, 0.0f};
    single.chain.step(single.p(), single.v(), {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f);
    chainSolveExpectNear(single.p()[0], {4, 0, 0}, 0.0);
    EXPECT_EQ(single.chain.mWorldLength, 0.0f);
}

TEST(DrawChainSolve, ForcedStepMovesNodesByTheFallingOffGeneratorForce) {
    ChainSolveRope rope(3);
    rope.chain.mForceScale = 2.0f;
    rope.chain.mForceFalloff = 0.25f;
    rope.straightX(1.0f);
    // The ordinary force is zero and the velocities start at rest, which leaves the generator
    // force as the sole cause of movement.
    rope.chain.stepForced(rope.p(), rope.v(), {}, 1.0f, {0.0f, 0.0f, 1.0f, 0.0f});
    // Node 1 is one node from the free end: pushed 2 x (1 - 0.25) up, then back to length 1.
    const double z1 = 1.5, l1 = std::sqrt(1.0 + z1 * z1);
    const ChainSolveD3 p1{1.0 / l1, 0.0, z1 / l1};
    chainSolveExpectNear(rope.p()[1], p1, 1e-6);
    // Node 2 gets the full push, then is pulled to length 1 from the new node 1.
    const double dx = 2.0 - p1.x, dz = 2.0 - p1.z, l2 = std::sqrt(dx * dx + dz * dz);
    // In numbers, node 1 ends at (0.5547, 0, 0.8321) and node 2 at about (1.3325, 0, 1.4606).
    // Correcting node 2 against the old node 1 would give a different point, so this also fixes
    // the order from the anchor outwards.
    chainSolveExpectNear(rope.p()[2], {p1.x + dx / l2, 0.0, p1.z + dz / l2}, 1e-6);
}

TEST(DrawChainSolve, BentStepBlendsTheTwoForcesAlongTheChain) {
    struct Case {
        f32 bias;
        std::array<double, 2> wB; // second-force weight of nodes 1, 2 (m = 3)
    };
    // bias 0.25: wA = 0.5 t + 1 - t, wB = 1 - wA; bias 0.75: wB = 0.5 (1 - t) + t.
    const Case cases[] = {{0.5f, {0.5, 1.0}},
                          {0.0f, {0.0, 0.0}},
                          {1.0f, {1.0, 1.0}},
                          {0.25f, {0.25, 0.5}},
                          {0.75f, {0.75, 1.0}}};
    // Here t is i / (m - 1), so nodes 1 and 2 have t = 0.5 and 1. Up to a bias of 0.5 the table
    // follows wB = 2 x bias x t, above it wB = 1 - 2 x (1 - bias) x (1 - t); both give wB = t at
    // 0.5, so the blend has no jump there.
    for (const Case& c : cases) {
        // The forced variant gets a zero generator force and must therefore match the plain one.
        for (bool forced : {false, true}) {
            ChainSolveRope rope(3);
            rope.chain.mBendBias = c.bias;
            rope.straightX(1.0f);
            // The two forces lie on different axes, so each velocity component reads off one
            // weight: bias 0.25 gives node 1 the velocity (0.75, 0.25, 0).
            const Vector4 f{1.0f, 0.0f, 0.0f, 0.0f}, f2{0.0f, 1.0f, 0.0f, 0.0f};
            if (forced)
                rope.chain.stepBentForced(rope.p(), rope.v(), f, f2, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f});
            else
                rope.chain.stepBent(rope.p(), rope.v(), f, f2, 1.0f);
            SCOPED_TRACE(testing::Message() << "bias " << c.bias << " forced " << forced);
            for (u32 i = 1; i < 3; ++i)
                chainSolveExpectNear(rope.v()[i], {1.0 - c.wB[i - 1], c.wB[i - 1], 0.0}, 1e-6);
        }
    }
}

StripChainParams chainSolveParams(u16 anchor) {
    StripChainParams p;
    p.mAnchorFlags = anchor;
    // The halves differ on purpose, so that taking the wrong half or fraction changes the rest
    // length. Tests that do not want a blend set both to the same value.
    p.mLength[0] = 2.0f;
    p.mLength[1] = 6.0f;
    p.mDamping = 0.5f;
    p.mStiffness = 0.5f;
    return p;
}

TEST(DrawChainSolve, RelaxStepGivesEverySegmentTheBlendedRestLength) {
    const u16 anchors[] = {0, StripChainParams::kEndAnchor,
                           StripChainParams::kEndAnchor | StripChainParams::kBothEnds};
    for (u16 anchor : anchors) {
        ChainSolveStrip s(0, 5);
        for (u32 i = 0; i < 5; ++i) {
            // The nodes start on a shallow curve, bunched up but never coincident, so that each
            // segment has a direction to be stretched along.
            s.P()[i] = {0.1f * f32(i), 0.05f * f32(i * i), 0.0f, 0.0f};
            s.V()[i] = {};
        }
        const StripChainParams p = chainSolveParams(anchor);
        // The ends are 6 apart, which is exactly four segments of 1.5. Neither end matches the
        // initial nodes, so an anchored node has to be moved there by the step.
        const Vector4 start{1.0f, 2.0f, 3.0f, 0.0f}, end{1.0f, 2.0f, 3.0f + 6.0f, 0.0f};
        // Halves (2, 6) at fraction 0.25 towards half 1: 3; scaled by 2 over 4 segments: 1.5.
        s.chain.relaxStep(p, start, end, 2.0f, 1, 0.25f, 0.0f);
        SCOPED_TRACE(anchor);
        // An end-anchored chain leaves its first node free unless both ends are held, so the start
        // is checked only in the other two cases.
        if ((anchor & StripChainParams::kEndAnchor) == 0 || (anchor & StripChainParams::kBothEnds) != 0)
            chainSolveExpectNear(s.P()[0], {1, 2, 3}, 0.0);
        if ((anchor & StripChainParams::kEndAnchor) != 0)
            chainSolveExpectNear(s.P()[4], {1, 2, 9}, 0.0);
        if ((anchor & StripChainParams::kBothEnds) != 0) {
            // The second pass runs from the start: every segment but the last ends at rest length.
            for (u32 i = 1; i < 4; ++i)
                EXPECT_NEAR(chainSolveDist(s.P()[i], s.P()[i - 1]), 1.5, 1e-5) << i;
        } else {
            for (u32 i = 1; i < 5; ++i)
                EXPECT_NEAR(chainSolveDist(s.P()[i], s.P()[i - 1]), 1.5, 1e-5) << i;
        }
    }
}

TEST(DrawChainSolve, RelaxedChainHangsStraightAlongItsForce) {
    const u16 anchors[] = {0, StripChainParams::kEndAnchor};
    for (u16 anchor : anchors) {
        ChainSolveStrip s(2, 4);
        for (u32 i = 0; i < 4; ++i) {
            s.P()[i] = {0.3f * f32(i), 0.1f, -0.2f * f32(i), 0.0f};
            s.V()[i] = {};
        }
        StripChainParams p = chainSolveParams(anchor);
        // Equal halves make the blend irrelevant, and 3 over three segments gives the rest length
        // of 1 used below.
        p.mLength[0] = p.mLength[1] = 3.0f;
        p.mForceScale = 0.5f;
        p.mStartDirection[0] = p.mStartDirection[1] = {0.0f, -1.0f, 0.0f, 0.0f};
        p.mEndDirection[0] = p.mEndDirection[1] = {0.0f, 0.0f, 1.0f, 0.0f};
        const Vector4 start{0.0f, 5.0f, 0.0f, 0.0f}, end{2.0f, 0.0f, 0.0f, 0.0f};
        // A single step already restores the segment lengths but not the direction. Positions and
        // velocities carry over from call to call, and the damped swing needs many steps to settle
        // within the 1e-3 tolerance.
        for (int k = 0; k < 300; ++k)
            s.chain.relaxStep(p, start, end, 1.0f, 0, 1.0f, 1.0f);
        SCOPED_TRACE(anchor);
        // At rest the chain lies along its anchored end's direction at one unit a segment.
        for (u32 i = 0; i < 4; ++i) {
            // The direction points from the anchor into the chain. From the start at y = 5 the
            // nodes hang at 5, 4, 3 and 2; from the end at (2, 0, 0) the order is reversed, with
            // node 3 at z = 0 and node 0 at z = 3.
            if (anchor == 0)
                chainSolveExpectNear(s.P()[i], {0.0, 5.0 - i, 0.0}, 1e-3);
            else
                chainSolveExpectNear(s.P()[i], {2.0, 0.0, 3.0 - i}, 1e-3);
        }
    }
}

TEST(DrawChainSolve, ForcedRelaxStepWeakensTheExternalForceTowardsTheAnchor) {
    struct Case {
        u16 anchor;
        u32 node;      // the node checked, with its fixed neighbour
        u32 neighbour; // already at rest length from it
        double weight; // 1 - falloff x nodes from the free end
    };
    // Four nodes, falloff 0.25: start-anchored node 1 is 2 from the free end; end-anchored node 2 is 2.
    const Case cases[] = {{0, 1, 0, 0.5}, {StripChainParams::kEndAnchor, 2, 3, 0.5}};
    for (const Case& c : cases) {
        ChainSolveStrip s(0, 4);
        for (u32 i = 0; i < 4; ++i) {
            s.P()[i] = {f32(i), 0.0f, 0.0f, 0.0f};
            s.V()[i] = {};
        }
        StripChainParams p = chainSolveParams(c.anchor);
        p.mLength[0] = p.mLength[1] = 3.0f;
        p.mStiffness = 0.0f;
        p.mExternalForceScale = 2.0f;
        p.mExternalForceFalloff = 0.25f;
        const Vector4 start{0, 0, 0, 0}, end{3, 0, 0, 0};
        s.chain.relaxStepForced(p, start, end, 1.0f, 1, 1.0f, 1.0f, {0.0f, 0.0f, 1.0f, 0.0f});
        // The weight of 0.5 turns the scale of 2 into a push of 1 along z, so the node is drawn
        // back from a distance of sqrt(2): node 1 lands at (0.7071, 0, 0.7071), and node 2 of the
        // end-anchored chain at (2.2929, 0, 0.7071).
        const double z = 2.0 * c.weight, l = std::sqrt(1.0 + z * z);
        const double side = c.node > c.neighbour ? 1.0 : -1.0;
        SCOPED_TRACE(c.anchor);
        chainSolveExpectNear(s.P()[c.node], {double(c.neighbour) + side / l, 0.0, z / l}, 1e-6);
    }
}

TEST(DrawChainSolve, ArcModePlacesTheNodesOnASineBulge) {
    ChainSolveStrip s(0, 5);
    StripChainParams p;
    p.mStartDirection[0] = {0.0f, 0.0f, 0.0f, 0.0f};
    p.mStartDirection[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    p.mLength[0] = 0.5f; // bulge factor
    p.mLength[1] = 0.0f;
    // The first byte of this float's storage selects the mode, so it must be written after the
    // assignment above, which would otherwise clear it.
    reinterpret_cast<u8*>(&p.mLength[1])[0] = 1; // arc mode
    generator_test::TestBlock block;
    const Vector4 start{0, 0, 0, 0}, end{4, 0, 0, 0};
    struct Case {
        u16 flags;
        double h;
    };
    // Amplitude: bulge factor x length scale 3, or x the chord length 4 when block +82 bit 0 is set.
    for (const Case& c : {Case{0, 1.5}, Case{1, 2.0}}) {
        block.u16At(82, c.flags);
        s.chain.shapeCurve(block.view(), p, start, end, 3.0f, 1, 1.0f);
        SCOPED_TRACE(c.flags);
        chainSolveExpectNear(s.P()[0], {0, 0, 0}, 0.0);
        chainSolveExpectNear(s.P()[4], {4, 0, 0}, 0.0);
        chainSolveExpectNear(s.P()[2], {2, c.h, 0}, 1e-6); // t = 0.5: the full bulge
        // The quarter points should reach sin(45 degrees) of the bulge, 1.0607 for h = 1.5. Their
        // tolerance is wider than the midpoint's and grows with h, which leaves room for an
        // approximated sine.
        for (u32 i = 1; i < 4; i += 2)
            chainSolveExpectNear(s.P()[i], {double(i), c.h * std::sin(3.14159265358979 * i / 4.0), 0},
                                 2e-3 * c.h);
    }
}

TEST(DrawChainSolve, CurveModeRunsTwoHermiteSegmentsThroughTheBulgedMidpoint) {
    StripChainParams p;
    p.mStartDirection[0] = p.mStartDirection[1] = {0.0f, 0.0f, 1.0f, 0.0f};
    p.mLength[0] = 1.0f;
    p.mLength[1] = 0.0f;
    generator_test::TestBlock block;
    const Vector4 start{0, 0, 0, 0}, end{4, 0, 0, 0};
    ChainSolveStrip s(1, 5);
    // A length factor of 1 times the scale of 2 lifts the chord's midpoint (2, 0, 0) by 2 along
    // the start direction, which gives M.
    s.chain.shapeCurve(block.view(), p, start, end, 2.0f, 0, 0.0f);
    // M = (2, 0, 2), K = (2, 0, 0). Node 1: q = 0.5 on the first segment, H = (1/2, 1/2, 1/8, -1/8).
    const ChainSolveD3 m{2, 0, 2};
    // M also serves as the tangent at the start and K as the tangent at the midpoint. That makes x
    // = 1 + 0.25 - 0.25 = 1 and z = 1 + 0.25 = 1.25.
    chainSolveExpectNear(s.P()[1], {0.5 * m.x + 0.125 * m.x - 0.125 * 2, 0, 0.5 * m.z + 0.125 * m.z}, 1e-6);
    chainSolveExpectNear(s.P()[2], m, 1e-6);
    // Node 3 mirrors node 1 about the midpoint.
    chainSolveExpectNear(s.P()[3], {4.0 - s.P()[1].x, 0, s.P()[1].z}, 1e-6);
    chainSolveExpectNear(s.P()[0], {0, 0, 0}, 0.0);
    chainSolveExpectNear(s.P()[4], {4, 0, 0}, 0.0);
}

TEST(DrawChainSolve, FillStraightSpacesTheNodesEvenlyAndKeepsTheVelocities) {
    ChainSolveStrip s(0, 4);
    for (u32 i = 0; i < 4; ++i)
        s.V()[i] = {f32(i), 1.0f, 2.0f, 0.0f};
    // Three segments divide the difference (-3, 6, 3) into steps of (-1, 2, 1), with both ends
    // included.
    s.chain.fillStraight(StripChainParams{}, {3, 0, 0, 0}, {0, 6, 3, 0});
    for (u32 i = 0; i < 4; ++i) {
        chainSolveExpectNear(s.P()[i], {3.0 - i, 2.0 * i, 1.0 * i}, 1e-6);
        chainSolveExpectNear(s.V()[i], {double(i), 1, 2}, 0.0);
    }
}

TEST(DrawChainSolve, ShiftMovesPositionsOnlyAndSizesFollowTheType) {
    ChainSolveStrip s(0, 3);
    for (u32 i = 0; i < 3; ++i) {
        s.P()[i] = {f32(i), 0, 0, 0};
        s.V()[i] = {5, 5, 5, 0};
    }
    EXPECT_EQ(s.chain.shift({1.0f, -2.0f, 0.5f, 0.0f}), 3u);
    for (u32 i = 0; i < 3; ++i) {
        chainSolveExpectNear(s.P()[i], {i + 1.0, -2, 0.5}, 0.0);
        chainSolveExpectNear(s.V()[i], {5, 5, 5}, 0.0);
    }
    // Types 0 and 2 take 32 bytes a node, a position and a velocity, while types 1 and 3 take 16
    // for the position alone: 5 nodes need 160 or 80 bytes.
    const std::array<u32, 3> cases[] = {{0, 5, 160}, {2, 5, 160}, {1, 5, 80}, {3, 7, 112}, {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(indexBytesForType(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    EXPECT_EQ(s.chain.mArrayType, 0u);
    EXPECT_EQ(s.chain.mNodeCount, 3u);
    EXPECT_EQ(s.chain.mpNodes, s.nodes.data());
}

TEST(DrawChainSolve, ChainsOfFewerThanTwoNodesAreLeftAsTheyAre) {
    generator_test::TestBlock block;
    // Both ends are anchored, so a solver that placed its anchors before checking the node count
    // would overwrite a sentinel.
    StripChainParams p = chainSolveParams(StripChainParams::kEndAnchor | StripChainParams::kBothEnds);
    const Vector4 start{1, 1, 1, 0}, end{2, 2, 2, 0};
    for (u32 n : {0u, 1u}) {
        for (int op = 0; op < 4; ++op) {
            ChainSolveStrip s(0, n);
            switch (op) {
            case 0:
                s.chain.relaxStep(p, start, end, 1.0f, 1, 1.0f, 1.0f);
                break;
            case 1:
                s.chain.relaxStepForced(p, start, end, 1.0f, 1, 1.0f, 1.0f, {1, 1, 1, 0});
                break;
            case 2:
                s.chain.shapeCurve(block.view(), p, start, end, 1.0f, 1, 1.0f);
                break;
            default:
                s.chain.fillStraight(p, start, end);
                break;
            }
            SCOPED_TRACE(testing::Message() << n << " nodes, operation " << op);
            // The two spare vectors are included, which gives even the chain of 0 nodes something
            // to check for stray writes.
            for (const Vector4& v : s.nodes) {
                EXPECT_EQ(v.x, 7.0f);
                EXPECT_EQ(v.w, 7.0f);
            }
        }
    }
    // A position-only chain has no velocities to relax with.
    ChainSolveStrip s(1, 3);
    s.chain.relaxStep(p, start, end, 1.0f, 1, 1.0f, 1.0f);
    for (const Vector4& v : s.nodes)
        EXPECT_EQ(v.x, 7.0f);
}

} // namespace
