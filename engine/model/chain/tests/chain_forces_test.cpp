#include "engine/model/chain/tests/chain_kernel_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>

// Named: a unity batch shares one anonymous namespace between the test files.
namespace chain_forces_test {

using namespace chain_kernel_rig;

constexpr f32 kTol = 1e-5f;
constexpr s32 kShallower = ChainNodeWork::kLinkShallower;
constexpr s32 kSameDepth = ChainNodeWork::kLinkSameDepth;

// Node 0 fixed at the origin, node 1 free at (0, -distance, 0) linked to it with rest length 1,
// spring 2, mass 2 and gravity scale 0.5 (gravity -0.98).
struct SpringCase {
    const char* name;
    s32 type;
    f32 distance;
    f32 looseRange;
    f32 expectedY; // spring plus gravity
};

TEST(ChainLinkForcesTest, SpringsPullByTheLengthErrorAndLooseLinksOnlyOutsideTheirBand) {
    const SpringCase cases[] = {
        {"shallower, stretched by 0.5", kShallower, 1.5f, 0.2f, 0.5f * 2.0f - 0.98f},
        {"shallower, compressed by 0.5", kShallower, 0.5f, 0.2f, -0.5f * 2.0f - 0.98f},
        {"same depth inside the band", kSameDepth, 1.1f, 0.2f, -0.98f},
        {"same depth just inside the compressed band", kSameDepth, 0.85f, 0.2f, -0.98f},
        {"same depth past the band: only the excess", kSameDepth, 1.5f, 0.2f, 0.3f * 2.0f - 0.98f},
        {"same depth compressed past the band", kSameDepth, 0.5f, 0.2f, -0.3f * 2.0f - 0.98f},
        {"same depth without a band pulls fully", kSameDepth, 1.1f, 0.0f, 0.1f * 2.0f - 0.98f},
    };
    for (const SpringCase& tc : cases) {
        KernelRig rig(2);
        rig.block.mCP.mLooseRange = tc.looseRange;
        rig.chain.info.mGravityScale = 0.5f;
        rig.node(0).mFlags = ChainNode::kFlagFixed;
        rig.node(1).mSpring = 2.0f;
        rig.node(1).mMass = 2.0f;
        rig.place(1, v4(0, -tc.distance, 0));
        // Rest direction off the actual one: only the current direction may count.
        rig.link(1, 0, 0, tc.type, v4(1, 0, 0), 1.0f, 1.0f);
        chainApplyLinkForces(rig.context());
        expectVec(rig.w(1).mForce, v3(0, tc.expectedY, 0), kTol, tc.name);
        EXPECT_EQ(rig.w(1).mForce.w, 0.0f) << tc.name;
    }
}

TEST(ChainLinkForcesTest, ANodeOnItsLinkedNodeKeepsDampingAndBendPullButNoSpring) {
    KernelRig rig(3);
    rig.block.mCP.mGravity = 0.0f;
    rig.block.mCP.mBendRegistRatio = 0.5f;
    rig.node(0).mFlags = ChainNode::kFlagFixed;
    rig.w(0).mForce = v4(7, 7, 7);
    // The linked node's frame turns x to y: the rest direction (1, 0, 0) points along y there.
    rig.w(0).mMatrix = chain_kernel_rig::turnZ(1.5707963f);
    rig.w(0).mVelocity = v4(0, 0, 2);
    ChainNode& n = rig.node(1);
    n.mSpring = 100.0f;
    n.mMass = 1.0f;
    n.mBendStiffness = 1.0f;
    n.mLinkDamping = 0.5f;
    rig.w(1).mVelocity = v4(1, 0, 0);
    rig.w(1).mExforce = v4(0, 0, 1);
    rig.link(1, 0, 0, kShallower, v4(1, 0, 0), 1.0f, 1.0f);
    // Node 2 has no links: external force only (gravity is off).
    rig.w(2).mExforce = v4(3, 0, 0);
    rig.place(2, v4(5, 5, 5));

    chainApplyLinkForces(rig.context());
    // Bend: target (0, -1, 0), pulled by 1 x 0.5; damping -(1, 0, -2) x 0.5; the external force.
    expectVec(rig.w(1).mForce, v3(-0.5f, -0.5f, 1.0f + 1.0f), kTol, "node on its parent");
    expectVec(rig.w(2).mForce, v3(3, 0, 0), kTol, "node without links");
    expectVec(rig.w(0).mForce, v3(7, 7, 7), 0.0f, "fixed node");
}

TEST(ChainLinkForcesTest, TheBendTargetFollowsTheRestDirectionThroughTheLinkedNodesWholeFrame) {
    // A frame turned about no axis of its own and a rest direction along none: (2, 3, 6) / 7 carried
    // by the rows (2, 2, 1) / 3, (-2, 1, 2) / 3 and (1, -2, 2) / 3 is (4, -5, 20) / 21.
    KernelRig rig(2);
    rig.block.mCP.mGravity = 0.0f;
    rig.block.mCP.mBendRegistRatio = 0.5f;
    rig.node(0).mFlags = ChainNode::kFlagFixed;
    Matrix44 frame = identity();
    const f32 rows[3][3] = {{2, 2, 1}, {-2, 1, 2}, {1, -2, 2}};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            frame.m[r][c] = rows[r][c] / 3.0f;
    rig.w(0).mMatrix = translated(frame, 1, 2, 3);
    rig.place(0, v4(1, 2, 3));
    // On its linked node: no spring, only the bend pull toward the target 1.5 behind it.
    rig.place(1, v4(1, 2, 3));
    rig.node(1).mBendStiffness = 1.0f;
    rig.link(1, 0, 0, kShallower, v4(2.0f / 7.0f, 3.0f / 7.0f, 6.0f / 7.0f), 1.0f, 1.5f);
    chainApplyLinkForces(rig.context());
    const f32 k = 1.5f * 0.5f / 21.0f;
    expectVec(rig.w(1).mForce, v3(-4.0f * k, 5.0f * k, -20.0f * k), kTol, "bend pull");
}

TEST(ChainLinkForcesTest, GravityScalesWithMassAndTheChainsGravityScale) {
    KernelRig rig(1);
    rig.block.mCP.mGravity = 0.5f;
    rig.chain.info.mGravityScale = 3.0f;
    rig.node(0).mMass = 4.0f;
    chainApplyLinkForces(rig.context());
    expectVec(rig.w(0).mForce, v3(0, -6.0f, 0), kTol, "gravity");
}

// Three nodes: node 0 fixed, animated at the origin (the anchor centre); node 1 free, animated on
// the centre; node 2 free, animated 10 below it (the reach, so R = 11). Mass 1, spring 3.
struct PoseSpringRig : KernelRig {
    PoseSpringRig() : KernelRig(3, ChainInfo::kTypePoseSpring) {
        node(0).mFlags = ChainNode::kFlagFixed;
        in[2].mMatrix = translated(identity(), 0, -10, 0);
        for (u32 i = 1; i < 3; ++i) {
            node(i).mMass = 1.0f;
            node(i).mSpring = 3.0f;
        }
        node(2).mPoseFree = 0.5f;
        place(1, v4(1, 0, 0));
        place(2, v4(0, -10, 2));
        block.mMoveDelta = v3(1, 0, 0);
    }
};

TEST(ChainPoseSpringTest, PullAndInertiaAreWeightedByDistanceFromTheAnchors) {
    struct Case {
        const char* name;
        bool transApplyWorld;
        Vector3 node1, node2;
    };
    const f32 w2 = 1.0f - 10.0f / 11.0f; // about 0.0909
    const Case cases[] = {
        {"inertia on", true, v3(3 - 1, -0.98f, 0), v3(3 * w2, -0.98f, -1 * w2)},
        {"inertia off", false, v3(-1, -0.98f, 0), v3(0, -0.98f, -1 * w2)},
    };
    for (const Case& tc : cases) {
        PoseSpringRig rig;
        rig.block.mCP.mTransApplyWorld = tc.transApplyWorld ? 1 : 0;
        rig.w(0).mForce = v4(7, 7, 7);
        chainApplyForces(rig.context());
        expectVec(rig.w(1).mForce, tc.node1, kTol, tc.name);
        expectVec(rig.w(2).mForce, tc.node2, kTol, tc.name);
        expectVec(rig.w(0).mForce, v3(7, 7, 7), 0.0f, tc.name);
    }
}

TEST(ChainPoseSpringTest, AChainWithoutAnchorsOrReachIsSkipped) {
    // No fixed node: no centre. All nodes animated on one point: no reach.
    for (bool anchored : {false, true}) {
        PoseSpringRig rig;
        if (!anchored)
            rig.node(0).mFlags = 0;
        else
            rig.in[2].mMatrix = identity();
        for (u32 i = 0; i < 3; ++i)
            rig.w(i).mForce = v4(7, 7, 7);
        chainApplyPoseSpring(rig.context());
        for (u32 i = 0; i < 3; ++i)
            expectVec(rig.w(i).mForce, v3(7, 7, 7), 0.0f, anchored ? "no reach" : "no anchor");
    }
}

TEST(ChainPoseSpringTest, AChainOfAnotherKindGetsNoForce) {
    for (u8 type : {u8{0}, u8{3}}) {
        KernelRig rig(1, type);
        rig.node(0).mMass = 1.0f;
        rig.w(0).mForce = v4(7, 7, 7);
        chainApplyForces(rig.context());
        expectVec(rig.w(0).mForce, v3(7, 7, 7), 0.0f, "other kind");
    }
}

} // namespace chain_forces_test
