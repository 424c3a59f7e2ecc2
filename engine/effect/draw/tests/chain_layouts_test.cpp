/*
 * Runs the chain layout, reset and jitter steps on small chains and compares the nodes with values
 * worked out by hand or recomputed in double. The fixtures fill their node storage with a sentinel
 * (9 for ropes, 7 for strips), so a node that should be written and was not, or the reverse, shows
 * up. Parameter blocks are built byte by byte at the offsets the steps read. Most cases pick
 * lengths and directions that make the segment spacing a round number. The jitter cases read the
 * shared random table themselves to predict each offset.
 */
#include "engine/effect/draw/chain_layouts.h"

#include "engine/core/math/curve_types.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_random_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

namespace {

// Expected values stay in double, so the tolerances only have to cover the rounding of the f32
// code under test.
struct ChainLayoutD3 {
    double x, y, z;
};

// The exact check of w also catches nodes that were not written, since the sentinels leave 9 or 7
// there. A `tol` of 0.0 demands exact x, y and z as well.
void chainLayoutExpectNear(const Vector4& v, const ChainLayoutD3& e, double tol) {
    EXPECT_NEAR(v.x, e.x, tol);
    EXPECT_NEAR(v.y, e.y, tol);
    EXPECT_NEAR(v.z, e.z, tol);
    EXPECT_EQ(v.w, 0.0f);
}

// A rope record with its arrays behind it, the arrays filled with a sentinel.
struct ChainLayoutRope {
    // Must stay declared before `chain`: members are initialised in declaration order, and the
    // chain is constructed inside this buffer.
    std::vector<Vector4> store;
    NodeChain& chain;
    explicit ChainLayoutRope(u32 m)
        : store(NodeChain::bytesFor(m) / sizeof(Vector4), Vector4{9.0f, 9.0f, 9.0f, 9.0f}),
          chain(*new (store.data()) NodeChain()) {
        // The count is stored in a byte, so `m` must not exceed 255.
        chain.mPointCount = static_cast<u8>(m);
    }
};

// Builds the layout block: bit 4 of byte 0 lets the external force act during settling, and the
// u16 at +2 is the number of settle steps.
generator_test::TestBlock chainLayoutBlock(u32 settle, bool forced) {
    generator_test::TestBlock b;
    b.u8At(0, forced ? 0x10 : 0);
    b.u16At(2, settle);
    return b;
}

TEST(DrawChainLayout, StraightLayoutSpacesTheNodesAlongTheDirection) {
    ChainLayoutRope rope(4);
    rope.chain.mGravity = 1.5f;
    rope.chain.mFlags |= 0x1000; // a chain mode: left alone
    // The direction has length 2, yet the nodes are expected 0.5 apart: only its orientation
    // counts for the positions, and the spacing argument sets the distance.
    layoutChain(rope.chain, chainLayoutBlock(0, false).view(), 1, 0.5f, {0.0f, -2.0f, 0.0f, 0.0f}, {});
    for (u32 i = 0; i < 4; ++i) {
        chainLayoutExpectNear(rope.chain.positions(1)[i], {0.0, -0.5 * i, 0.0}, 1e-6);
        chainLayoutExpectNear(rope.chain.velocities()[i], {0, 0, 0}, 0.0);
        EXPECT_EQ(rope.chain.positions(0)[i].x, 9.0f); // the other half is not touched
    }
    // Exact equality also proves that the straight layout adds no flag of its own, such as kBent.
    EXPECT_EQ(rope.chain.mFlags, 0x1000u);

    // One settle step without stiffness leaves the force, direction x gravity, in the velocities.
    layoutChain(rope.chain, chainLayoutBlock(1, false).view(), 0, 0.5f, {0.0f, -2.0f, 0.0f, 0.0f},
                {5, 5, 5, 0});
    // Here the direction's length does count: -2 x 1.5 = -3 in y. The force {5, 5, 5} must leave
    // no trace because bit 4 is clear. The push runs along the chain, so restoring the 0.5 spacing
    // puts the nodes back where they were laid.
    for (u32 i = 1; i < 4; ++i) {
        chainLayoutExpectNear(rope.chain.velocities()[i], {0.0, -2.0 * 1.5, 0.0}, 1e-6);
        chainLayoutExpectNear(rope.chain.positions(0)[i], {0.0, -0.5 * i, 0.0}, 1e-5);
    }
}

TEST(DrawChainLayout, LayoutBlockBitFourSettlesWithTheGeneratorForce) {
    for (bool forced : {false, true}) {
        ChainLayoutRope rope(2);
        rope.chain.mForceScale = 1.0f;
        layoutChain(rope.chain, chainLayoutBlock(1, forced).view(), 0, 0.5f, {0.0f, -1.0f, 0.0f, 0.0f},
                    {1.0f, 0.0f, 0.0f, 0.0f});
        // Pushed by (1, 0, 0), then pulled back to 0.5 from the origin.
        const double l = std::sqrt(1.0 + 0.25);
        // The forced case moves node 1 from (0, -0.5, 0) to (1, -0.5, 0), at distance l = 1.118.
        // Scaling that to 0.5 gives about (0.447, -0.224, 0).
        SCOPED_TRACE(forced);
        if (forced)
            chainLayoutExpectNear(rope.chain.positions(0)[1], {0.5 / l, -0.25 / l, 0.0}, 1e-6);
        else
            chainLayoutExpectNear(rope.chain.positions(0)[1], {0.0, -0.5, 0.0}, 1e-6);
    }
}

TEST(DrawChainLayout, BentLayoutTurnsFromTheFirstDirectionToTheSecond) {
    // The lengths 3 and 0.5 differ on purpose: the expected positions use unit directions only, so
    // a layout that forgot to normalise would fail.
    const Vector3 first{3.0f, 0.0f, 0.0f, 0.0f}, second{0.0f, 0.0f, -0.5f, 0.0f};
    const u32 m = 5;
    const double x = 0.25;
    // Covers both ends of the bias, the even blend at 0.5 and a value inside the lower branch.
    for (f32 bias : {0.0f, 0.5f, 1.0f, 0.2f}) {
        ChainLayoutRope rope(m);
        rope.chain.mBendBias = bias;
        layoutChainBent(rope.chain, chainLayoutBlock(0, false).view(), 1, f32(x), first, second, {});
        ChainLayoutD3 expected{0, 0, 0};
        SCOPED_TRACE(bias);
        for (u32 i = 0; i < m; ++i) {
            // The check comes before the advance: the weights at node i's t give the step from
            // node i to node i + 1, and the step computed at the last node is not used.
            chainLayoutExpectNear(rope.chain.positions(1)[i], expected, 1e-6);
            const double t = double(i) / (m - 1);
            double wA = 1.0 - t, wB = t;
            // A low bias keeps the first direction's weight up. At 0.2, wA = 0.6t + (1 - t) = 1 -
            // 0.4t, which falls only to 0.6 at the end; at 0 it stays 1.
            if (bias < 0.5) {
                wA = (1.0 - 2.0 * bias) * t + (1.0 - t);
                wB = 1.0 - wA;
            } else if (bias > 0.5) {
                wB = (bias - 0.5) * 2.0 * (1.0 - t) + t;
                wA = 1.0 - wB;
            }
            // The blended step is not brought back to length x. With bias 0.5 at t = 0.5 it is
            // (0.125, 0, -0.125), about 0.177 long instead of 0.25.
            expected = {expected.x + wA * x, expected.y, expected.z - wB * x};
        }
        // The two extremes are checked again against plain straight lines, independently of the
        // weight formulas above.
        if (bias == 0.0f)
            for (u32 i = 0; i < m; ++i)
                chainLayoutExpectNear(rope.chain.positions(1)[i], {x * i, 0, 0}, 1e-6);
        if (bias == 1.0f)
            for (u32 i = 0; i < m; ++i)
                chainLayoutExpectNear(rope.chain.positions(1)[i], {0, 0, -x * i}, 1e-6);
        // The flag is expected for every bias, even where the chain comes out straight.
        EXPECT_EQ(rope.chain.mFlags & NodeChain::kBent, NodeChain::kBent);
    }
    // The settle steps take the first force at node 0 blending into the second.
    ChainLayoutRope rope(3);
    rope.chain.mGravity = 2.0f;
    layoutChainBent(rope.chain, chainLayoutBlock(1, false).view(), 0, 0.5f, first, second, {});
    // Unlike the positions, the forces keep the directions' lengths. Times gravity 2 they are (6,
    // 0, 0) and (0, 0, -1), and halfway between lies (3, 0, -0.5).
    chainLayoutExpectNear(rope.chain.velocities()[1], {3.0, 0.0, -0.5}, 1e-6); // t = 0.5
    chainLayoutExpectNear(rope.chain.velocities()[2], {0.0, 0.0, -1.0}, 1e-6); // t = 1
}

StripChainParams chainLayoutParams(u16 anchor) {
    StripChainParams p;
    p.mAnchorFlags = anchor;
    p.mForceScale = 1.0f;
    return p;
}

// Strip nodes live outside the descriptor: `nodes` holds n positions and n velocities, plus two
// spare entries. The spares keep the vector non-empty at n = 0, so the sentinel check there still
// has something to look at.
struct ChainLayoutStrip {
    std::vector<Vector4> nodes;
    ChainDescriptor chain;
    ChainLayoutStrip(u32 n) : nodes(2 * n + 2, Vector4{7.0f, 7.0f, 7.0f, 7.0f}) {
        chain.init(nodes.data(), 0, n);
    }
    Vector4* P() { return chain.positions(); }
    Vector4* O() { return chain.velocities(); }
};

TEST(DrawChainLayout, ResetLaysTheChainStraightFromItsAnchor) {
    {
        ChainLayoutStrip s(3);
        StripChainParams p = chainLayoutParams(0);
        p.mStartDirection[0] = p.mStartDirection[1] = {0.0f, 0.0f, 2.0f, 0.0f};
        p.mLength[0] = p.mLength[1] = 4.0f;
        // The length is 4 x 0.5 = 2 over two segments, so the nodes are 1 apart. The end point {9,
        // 9, 9} must not matter with a start anchor, and equal halves make the 0.3 blend
        // irrelevant.
        resetChain(s.chain, p, {0, 0, 0, 0}, {9, 9, 9, 0}, 0.5f, 1, 0.3f);
        for (u32 i = 0; i < 3; ++i)
            chainLayoutExpectNear(s.P()[i], {0, 0, double(i)}, 1e-6);
        // The anchored node gets no offset, while the others get the whole direction, not its unit
        // vector.
        chainLayoutExpectNear(s.O()[0], {0, 0, 0}, 0.0);
        chainLayoutExpectNear(s.O()[1], {0, 0, 2}, 1e-6);
        chainLayoutExpectNear(s.O()[2], {0, 0, 2}, 1e-6);
    }
    {
        // End anchor: halves blended at 0.25 towards half 0, scaled by g = 2.
        ChainLayoutStrip s(4);
        StripChainParams p = chainLayoutParams(StripChainParams::kEndAnchor);
        p.mForceScale = 2.0f;
        p.mEndDirection[0] = {0.0f, 1.0f, 0.0f, 0.0f};
        p.mEndDirection[1] = {0.0f, 5.0f, 0.0f, 0.0f};
        p.mLength[0] = 2.0f;
        p.mLength[1] = 10.0f;
        resetChain(s.chain, p, {9, 9, 9, 0}, {1, 1, 1, 0}, 1.5f, 0, 0.25f);
        // Worked out, B = 2 x 4 = 8 and L = 8 x 1.5 = 12. Node 3 sits on the anchor at y = 1 and
        // node 0 is farthest away, at y = 13. The force scale enters the offsets but not the
        // spacing.
        const double B = 2.0 * (5.0 + (1.0 - 5.0) * 0.25), L = (10.0 + (2.0 - 10.0) * 0.25) * 1.5;
        for (u32 i = 0; i < 4; ++i)
            chainLayoutExpectNear(s.P()[i], {1, 1 + L * (3 - i) / 3.0, 1}, 1e-5);
        chainLayoutExpectNear(s.O()[3], {0, 0, 0}, 0.0);
        for (u32 i = 0; i < 3; ++i)
            chainLayoutExpectNear(s.O()[i], {0, B, 0}, 1e-5);
    }
    {
        ChainLayoutStrip s(5);
        StripChainParams p = chainLayoutParams(StripChainParams::kEndAnchor | StripChainParams::kBothEnds);
        p.mStartDirection[0] = p.mStartDirection[1] = {2.0f, 0.0f, 0.0f, 0.0f};
        p.mEndDirection[0] = p.mEndDirection[1] = {0.0f, 2.0f, 0.0f, 0.0f};
        resetChain(s.chain, p, {0, 0, 0, 0}, {4, 8, 0, 0}, 1.0f, 1, 1.0f);
        // With both ends held, the nodes divide the line from (0, 0, 0) to (4, 8, 0) evenly. The
        // inner offsets blend the two directions by i / 4, so node 1 gets 0.75 x (2, 0, 0) + 0.25
        // x (0, 2, 0) = (1.5, 0.5, 0). Both end nodes get zero.
        const ChainLayoutD3 O[5] = {{0, 0, 0}, {1.5, 0.5, 0}, {1, 1, 0}, {0.5, 1.5, 0}, {0, 0, 0}};
        for (u32 i = 0; i < 5; ++i) {
            chainLayoutExpectNear(s.P()[i], {1.0 * i, 2.0 * i, 0}, 1e-6);
            chainLayoutExpectNear(s.O()[i], O[i], 1e-6);
        }
    }
}

TEST(DrawChainLayout, ResetAndRelaxRunsTheRelaxCount) {
    // A zero direction lays every node on the anchor; relaxing coincident nodes moves none of them.
    for (u16 count : {u16(0), u16(4)}) {
        ChainLayoutStrip s(4);
        StripChainParams p = chainLayoutParams(0);
        // The zero scale is what cancels the direction (1, 0, 0) set below; the length of 3 then
        // has no direction to extend along.
        p.mForceScale = 0.0f;
        p.mStartDirection[0] = p.mStartDirection[1] = {1.0f, 0.0f, 0.0f, 0.0f};
        p.mLength[0] = p.mLength[1] = 3.0f;
        p.mDamping = 0.5f;
        p.mRelaxCount = count;
        resetAndRelaxChain(s.chain, p, {0, 0, 0, 0}, {}, 1.0f, 1, 1.0f);
        SCOPED_TRACE(count);
        for (u32 i = 0; i < 4; ++i)
            chainLayoutExpectNear(s.P()[i], {0, 0, 0}, 1e-6);
    }
    for (u16 count : {u16(0), u16(3)}) {
        ChainLayoutStrip s(3);
        StripChainParams p = chainLayoutParams(0);
        p.mStartDirection[0] = p.mStartDirection[1] = {0.0f, 0.0f, 1.0f, 0.0f};
        p.mLength[0] = p.mLength[1] = 2.0f;
        p.mDamping = 0.5f;
        p.mStiffness = 0.0f;
        p.mRelaxCount = count;
        resetAndRelaxChainScaled(s.chain, p, {0, 0, 0, 0}, {}, 1.0f, 1, 1.0f, {});
        SCOPED_TRACE(count);
        // The offsets start as the direction and, relaxed, keep damping towards D / (1 - damping).
        double o = 1.0;
        // With count 3 the offset goes 1, 1.5, 1.75, 1.875, approaching 1 / (1 - 0.5) = 2. It
        // points along the chain, so the positions stay 1 apart for either count.
        for (u32 k = 0; k < count; ++k)
            o = o * 0.5 + 1.0;
        for (u32 i = 1; i < 3; ++i) {
            chainLayoutExpectNear(s.P()[i], {0, 0, double(i)}, 1e-5);
            chainLayoutExpectNear(s.O()[i], {0, 0, o}, 1e-5);
        }
    }
}

// A five-node strip and its jitter state, set up for half 1. Half 0's amplitude is zero, so a step
// that read the wrong half would produce no offsets. The block starts with neither the limit nor
// the ease bit, and tests add them before run().
struct ChainLayoutJitter {
    ChainLayoutStrip strip{5};
    StripChainParams params;
    StripJitterParams jitter;
    generator_test::TestBlock block;
    ChainLayoutJitter() {
        // The first byte of this f32 field is read as a mode by the jitter step, hence the write
        // through a byte pointer.
        reinterpret_cast<u8*>(&params.mLength[1])[0] = 1; // arc mode, bulge factor 0: a straight line
        jitter.mFlags = StripJitterParams::kNewOffsets;
        jitter.mRandomCounter = 100;
        jitter.mAmplitude[0] = {0.0f, 0.0f, 0.0f, 0.0f};
        jitter.mAmplitude[1] = {0.5f, 1.0f, 2.0f, 0.0f};
        jitter.mAmplitudeScale[1] = 2.0f;
    }
    // The start is fixed at the origin. An end 4 units away puts the undisturbed nodes exactly 1
    // apart, which the expected values rely on.
    void run(const Vector4& end) {
        stepJitterChain(strip.chain, block.view(), params, jitter, {0, 0, 0, 0}, end, 1.0f, 1, 1.0f);
    }
    // The draws of node i, from counter 100.
    static double draw(u32 i, u32 axis) {
        // The first draw reads the entry after the counter. Node 1 uses entries 101-103, node 2
        // uses 104-106 and node 3 uses 107-109, so the counter ends at 109. Subtracting 0.5
        // centres the draw on zero.
        return EffectRandomTable::sFloats[100 + 3 * (i - 1) + axis + 1] - 0.5;
    }
};

TEST(DrawChainLayout, JitterAddsFixedRandomOffsetsAcrossTheChain) {
    ChainLayoutJitter j;
    j.run({0, 0, 4, 0});
    // The amplitude is (0.5, 1, 2) and its scale 2 is expected on y alone, giving (0.5, 2, 2).
    const double v[3] = {0.5, 2.0, 2.0};
    for (u32 i = 1; i < 4; ++i)
        chainLayoutExpectNear(j.strip.P()[i],
                              {j.draw(i, 0) * v[0], j.draw(i, 1) * v[1], i + j.draw(i, 2) * v[2]}, 1e-5);
    // The end nodes must match exactly, since jitter moves only the inner ones.
    chainLayoutExpectNear(j.strip.P()[0], {0, 0, 0}, 0.0);
    chainLayoutExpectNear(j.strip.P()[4], {0, 0, 4}, 0.0);
    EXPECT_EQ(j.jitter.mFlags & StripJitterParams::kNewOffsets, 0u);
    EXPECT_EQ(j.jitter.mRandomCounter, 109u);
    // Later steps add the same offsets to the freshly solved chain, drawing nothing.
    j.jitter.mAmplitude[1] = {};
    j.run({0, 0, 4, 0});
    EXPECT_EQ(j.jitter.mRandomCounter, 109u);
    for (u32 i = 1; i < 4; ++i)
        chainLayoutExpectNear(j.strip.P()[i],
                              {j.draw(i, 0) * v[0], j.draw(i, 1) * v[1], i + j.draw(i, 2) * v[2]}, 1e-5);

    // Along +X the offsets are turned with +Z onto the chain: (x, y, z) -> (z, y, -x).
    ChainLayoutJitter k;
    k.run({4, 0, 0, 0});
    for (u32 i = 1; i < 4; ++i)
        chainLayoutExpectNear(k.strip.P()[i],
                              {i + k.draw(i, 2) * v[2], k.draw(i, 1) * v[1], -k.draw(i, 0) * v[0]}, 1e-5);
}

TEST(DrawChainLayout, JitterLimitsAndEasesTheAmplitude) {
    {
        ChainLayoutJitter j;
        // Bit 9 of the u16 at +82 caps the amplitude at the mean segment length. Here that cuts y
        // from 3 to 1, which is why the expected offset is the bare draw.
        j.block.u16At(82, 1u << 9);
        j.jitter.mAmplitude[1] = {0.0f, 1.5f, 0.0f, 0.0f}; // x 2: length 3, over a mean segment of 1
        j.run({0, 0, 4, 0});
        for (u32 i = 1; i < 4; ++i)
            chainLayoutExpectNear(j.strip.P()[i], {0, j.draw(i, 1), double(i)}, 1e-5);
    }
    {
        ChainLayoutJitter j;
        // Bit 8 of the same word turns on the ease along the chain; its two control values are
        // read from +96 and +100.
        j.block.u16At(82, 1u << 8);
        j.block.f32At(96, 0.2f);
        j.block.f32At(100, 0.4f);
        j.run({0, 0, 4, 0});
        // The tent is 1 at the middle node and 0.5 beside it; the ease of 0.5 with control
        // values 0.2 and 0.4 is (3 x 0.2 + 3 x 0.4 + 1) / 8.
        const double e[4] = {0, 0.35, 1.0, 0.35};
        const double v[3] = {0.5, 2.0, 2.0};
        for (u32 i = 1; i < 4; ++i)
            chainLayoutExpectNear(
                j.strip.P()[i],
                {j.draw(i, 0) * v[0] * e[i], j.draw(i, 1) * v[1] * e[i], i + j.draw(i, 2) * v[2] * e[i]},
                1e-5);
    }
}

TEST(DrawChainLayout, ShortChainsGetNoJitterAndSingleNodesStayPut) {
    ChainLayoutStrip two(2);
    StripChainParams p;
    StripJitterParams jitter;
    jitter.mFlags = StripJitterParams::kNewOffsets;
    jitter.mAmplitude[0] = jitter.mAmplitude[1] = {1, 1, 1, 0};
    generator_test::TestBlock block;
    // Two nodes leave no inner node to jitter, so both land exactly on the given points and no
    // random number is drawn.
    stepJitterChain(two.chain, block.view(), p, jitter, {1, 2, 3, 0}, {4, 5, 6, 0}, 1.0f, 1, 1.0f);
    chainLayoutExpectNear(two.P()[0], {1, 2, 3}, 0.0);
    chainLayoutExpectNear(two.P()[1], {4, 5, 6}, 0.0);
    EXPECT_EQ(jitter.mRandomCounter, 0u);
    EXPECT_EQ(jitter.mFlags & StripJitterParams::kNewOffsets, 0u); // asked and answered, with nothing to move
    // The velocity array still holds the sentinel: the step has no offsets to store for so short a
    // chain.
    EXPECT_EQ(two.O()[0].x, 7.0f);

    // With no segment to lay, all three calls must return without writing, even with a relax count
    // of 2. The loop below covers the positions, the velocities and the spare entries.
    for (u32 n : {0u, 1u}) {
        ChainLayoutStrip s(n);
        StripChainParams q = chainLayoutParams(0);
        q.mStartDirection[1] = {1, 0, 0, 0};
        q.mLength[1] = 1.0f;
        q.mRelaxCount = 2;
        resetAndRelaxChain(s.chain, q, {1, 2, 3, 0}, {4, 5, 6, 0}, 1.0f, 1, 1.0f);
        resetChain(s.chain, q, {1, 2, 3, 0}, {4, 5, 6, 0}, 1.0f, 1, 1.0f);
        stepJitterChain(s.chain, block.view(), q, jitter, {1, 2, 3, 0}, {4, 5, 6, 0}, 1.0f, 1, 1.0f);
        SCOPED_TRACE(n);
        for (const Vector4& v : s.nodes)
            EXPECT_EQ(v.x, 7.0f);
    }
}

} // namespace
