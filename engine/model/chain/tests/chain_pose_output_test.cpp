#include "engine/model/chain/tests/chain_kernel_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>

// Named: a unity batch shares one anonymous namespace between the test files.
namespace chain_pose_output_test {

using namespace chain_kernel_rig;

constexpr f32 kTol = 2e-5f;
constexpr f32 kQuarter = 1.5707963f;

// Node 0 a root on joint 0 at the origin; node 1 a tip on joint 1, its joint at rest 1 below,
// linked up to node 0 (rest direction (0, 1, 0), bone length 1.5). Node 1 has swung out to
// (2, 0, 0): the link turns a quarter about z.
struct PoseRig : KernelRig {
    PoseRig() : KernelRig(2) {
        w(0).mRole = ChainNodeWork::kRoleRoot;
        w(1).mRole = ChainNodeWork::kRoleTip;
        link(1, 0, 0, ChainNodeWork::kLinkShallower, v4(0, 1, 0), 1.0f, 1.5f);
        out[1].mMatrix = translated(identity(), 0, -1, 0);
        place(1, v4(2, 0, 0));
        w(0).mOldPos = v4(9, 9, 9);
    }
};

TEST(ChainPoseOutputTest, TheLinkedJointTurnsOntoTheNodeAndTheTipInheritsTheSwing) {
    PoseRig rig;
    chainWriteJointPoses(rig.context());
    const Matrix44 turned = chain_kernel_rig::turnZ(kQuarter);
    expectRows(rig.out[0].mMatrix, turned, 4, kTol, "linked joint");
    expectRows(rig.w(0).mMatrix, turned, 4, kTol, "linked node frame");
    const f32 h = std::sqrt(0.5f);
    expectVec(rig.w(0).mSwing, v3(0, 0, h), kTol, "swing");
    EXPECT_NEAR(rig.w(0).mSwing.w, h, kTol);
    // Not blending: the tip sits at its simulated position.
    expectRows(rig.out[1].mMatrix, translated(turned, 2, 0, 0), 4, kTol, "tip joint");
    expectRows(rig.w(1).mMatrix, translated(turned, 2, 0, 0), 4, kTol, "tip frame");
    expectVec(rig.w(0).mOldPos, v3(0, 0, 0), 0.0f, "root old position");
    expectVec(rig.w(1).mOldPos, v3(2, 0, 0), 0.0f, "tip old position");
}

TEST(ChainPoseOutputTest, BlendingPlacesEachNodeAtItsBoneLength) {
    PoseRig rig;
    rig.block.mCP.mMotionBlendRatio = 0.5f;
    chainWriteJointPoses(rig.context());
    const Matrix44 turned = chain_kernel_rig::turnZ(kQuarter);
    expectRows(rig.out[0].mMatrix, turned, 4, kTol, "linked joint");
    // 1.5 from the linked joint along its turned rest direction, not at the node's (2, 0, 0).
    expectRows(rig.out[1].mMatrix, translated(turned, 1.5f, 0, 0), 4, kTol, "tip joint");
    expectRows(rig.w(1).mMatrix, turned, 3, kTol, "tip frame");
}

TEST(ChainPoseOutputTest, BlendingHangsTheJointAlongItsRestDirectionInTheLinkedJointsTurnedAxes) {
    // A root off the origin, a rest direction along no axis and a swing about a slanted axis: the
    // tip hangs at its bone length from the linked joint, along the rest direction as the linked
    // joint's turned axes carry it.
    KernelRig rig(2);
    rig.w(0).mRole = ChainNodeWork::kRoleRoot;
    rig.w(1).mRole = ChainNodeWork::kRoleTip;
    const Vector4 rest = v4(2.0f / 7.0f, 3.0f / 7.0f, 6.0f / 7.0f);
    rig.link(1, 0, 0, ChainNodeWork::kLinkShallower, rest, 1.0f, 1.5f);
    rig.in[0].mMatrix = rig.out[0].mMatrix = translated(identity(), 3, 5, 7);
    rig.out[1].mMatrix = translated(identity(), 3 - rest.x, 5 - rest.y, 7 - rest.z);
    rig.place(0, v4(3, 5, 7));
    rig.place(1, v4(4, 4.5f, 6.25f));
    rig.block.mCP.mMotionBlendRatio = 0.5f;
    chainWriteJointPoses(rig.context());
    const Matrix44& p = rig.out[0].mMatrix;
    const Matrix44& tip = rig.out[1].mMatrix;
    // The linked joint turned about no axis of its own.
    EXPECT_GT(std::fabs(p.m[0][1]) + std::fabs(p.m[0][2]), 0.1f);
    EXPECT_GT(std::fabs(p.m[1][2]), 0.1f);
    const Vector3 d = v3(tip.m[3][0] - p.m[3][0], tip.m[3][1] - p.m[3][1], tip.m[3][2] - p.m[3][2]);
    const f32 wanted[3] = {-1.5f * rest.x, -1.5f * rest.y, -1.5f * rest.z};
    for (u32 r = 0; r < 3; ++r) {
        const f32 rowSq = p.m[r][0] * p.m[r][0] + p.m[r][1] * p.m[r][1] + p.m[r][2] * p.m[r][2];
        const f32 local = (d.x * p.m[r][0] + d.y * p.m[r][1] + d.z * p.m[r][2]) / rowSq;
        EXPECT_NEAR(local, wanted[r], kTol) << "axis " << r;
    }
}

TEST(ChainPoseOutputTest, JointFrameNodesKeepTheirJointsRotation) {
    const Matrix44 turned = chain_kernel_rig::turnZ(kQuarter);
    {
        // The linked node: no turn, none passed on, but its joint moves to the node.
        PoseRig rig;
        rig.node(0).mFlags = ChainNode::kFlagJointFrame;
        rig.out[0].mMatrix = translated(identity(), 5, 5, 5);
        chainWriteJointPoses(rig.context());
        expectRows(rig.out[0].mMatrix, identity(), 4, kTol, "linked joint");
        expectRows(rig.out[1].mMatrix, translated(identity(), 2, 0, 0), 4, kTol, "tip joint");
        expectVec(rig.w(0).mSwing, v3(0, 0, std::sqrt(0.5f)), kTol, "the swing is still kept");
    }
    {
        // The tip: only its joint's translation.
        PoseRig rig;
        rig.node(1).mFlags = ChainNode::kFlagJointFrame;
        chainWriteJointPoses(rig.context());
        expectRows(rig.out[1].mMatrix, translated(identity(), 2, 0, 0), 4, kTol, "tip joint");
        expectRows(rig.w(1).mMatrix, translated(turned, 2, 0, 0), 4, kTol, "tip frame");
    }
}

TEST(ChainPoseOutputTest, DegenerateDirectionsStayFinite) {
    {
        // On its linked node: aim along the stored rest direction, undoing the joint's turn.
        PoseRig rig;
        rig.out[0].mMatrix = chain_kernel_rig::turnZ(kQuarter);
        rig.place(1, v4(0, 0, 0));
        chainWriteJointPoses(rig.context());
        expectRows(rig.out[0].mMatrix, identity(), 4, kTol, "on the linked node");
    }
    {
        // Straight above: opposite to the rest direction, a half turn about -z.
        PoseRig rig;
        rig.place(1, v4(0, 2, 0));
        chainWriteJointPoses(rig.context());
        expectRows(rig.out[0].mMatrix, chain_kernel_rig::turnZ(3.14159265f), 4, kTol, "opposite");
    }
}

TEST(ChainPoseOutputTest, RootsAloneLeaveTheOutputUntouched) {
    PoseRig rig;
    rig.w(1).mRole = ChainNodeWork::kRoleRoot;
    chainWriteJointPoses(rig.context());
    expectRows(rig.out[0].mMatrix, identity(), 4, 0.0f, "joint 0");
    expectRows(rig.out[1].mMatrix, translated(identity(), 0, -1, 0), 4, 0.0f, "joint 1");
    expectVec(rig.w(1).mOldPos, v3(2, 0, 0), 0.0f, "old position");
}

TEST(ChainPoseOutputTest, TheJobBlendsEachSwingTowardTheIdentity) {
    struct Case {
        const char* name;
        f32 blend;
        f32 turn; // of the linked joint and the tip, about z
    };
    const Case cases[] = {
        {"blend 1: no turn", 1.0f, 0.0f},
        {"blend 0.5: half the turn", 0.5f, kQuarter * 0.5f},
    };
    for (const Case& tc : cases) {
        PoseRig rig;
        rig.block.mCP.mMotionBlendRatio = tc.blend;
        ChainKernelContext c = rig.context();
        c.jobWriteBack = true;
        chainWriteJointPoses(c);
        const Matrix44 turned = chain_kernel_rig::turnZ(tc.turn);
        expectRows(rig.out[0].mMatrix, turned, 4, kTol, tc.name);
        // Blending: the tip hangs 1.5 along the turned rest direction.
        const Vector4 down = v4(-turned.m[1][0] * 1.5f, -turned.m[1][1] * 1.5f, 0);
        expectRows(rig.out[1].mMatrix, translated(turned, down.x, down.y, 0), 4, kTol, tc.name);
        // The swing itself is kept unblended.
        expectVec(rig.w(0).mSwing, v3(0, 0, std::sqrt(0.5f)), kTol, tc.name);
        expectVec(rig.w(0).mOldPos, v3(9, 9, 9), 0.0f, tc.name);
        expectVec(rig.w(1).mOldPos, v3(2, 0, 0), 0.0f, tc.name);
    }
}

TEST(ChainPoseOutputTest, WithoutBlendTheJobWritesWhatTheUnitWrites) {
    PoseRig unit;
    PoseRig job;
    chainWriteJointPoses(unit.context());
    ChainKernelContext c = job.context();
    c.jobWriteBack = true;
    chainWriteJointPoses(c);
    for (u32 j = 0; j < 2; ++j) {
        expectRows(job.out[j].mMatrix, unit.out[j].mMatrix, 4, 0.0f, "output");
        expectRows(job.w(j).mMatrix, unit.w(j).mMatrix, 4, 0.0f, "frame");
    }
    EXPECT_EQ(job.w(0).mSwing.z, unit.w(0).mSwing.z);
    // Only the root's old position differs.
    expectVec(job.w(0).mOldPos, v3(9, 9, 9), 0.0f, "job root");
    expectVec(unit.w(0).mOldPos, v3(0, 0, 0), 0.0f, "unit root");
}

} // namespace chain_pose_output_test
