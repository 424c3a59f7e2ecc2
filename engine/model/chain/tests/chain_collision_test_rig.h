#pragma once

// One chain's records and work nodes for the collision kernels, placed by hand, and the kernel
// context over them; no unit or model.

#include "engine/model/chain/chain_kernels.h"

#include <gtest/gtest.h>

#include <vector>

namespace chain_collision_rig {

inline Vector3 v3(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

inline Vector4 p4(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

inline void expectVector(const Vector4& actual, const Vector3& expected, f32 tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void expectVector(const Vector3& actual, const Vector3& expected, f32 tolerance = 1e-5f) {
    expectVector(Vector4{actual.x, actual.y, actual.z, actual.w}, expected, tolerance);
}

struct KernelChain {
    // `count` free sphere nodes at the origin, radius 1, at rest, joint numbers 0, 1, 2 ...
    explicit KernelChain(u32 count) : nodes(count), work(count) {
        info.mNodeNum = static_cast<u8>(count);
        for (u32 i = 0; i < count; ++i) {
            nodes[i].mRadius = 1.0f;
            work[i].mJointNo = static_cast<s32>(i);
        }
    }

    // A node at `p` with radius r, velocity, force and friction given.
    ChainNodeWork& place(u32 i, const Vector3& p, f32 r, const Vector3& velocity = {},
                         const Vector3& force = {}, f32 friction = 0.0f) {
        nodes[i].mRadius = r;
        nodes[i].mFriction = friction;
        work[i].mPos = p4(p.x, p.y, p.z);
        work[i].mVelocity = p4(velocity.x, velocity.y, velocity.z);
        work[i].mForce = p4(force.x, force.y, force.z);
        return work[i];
    }

    // Node i a capsule node along its links to `to`.
    void link(u32 i, const std::vector<s32>& to) {
        nodes[i].mColKind = ChainNode::kColCapsules;
        nodes[i].mLinkNum = static_cast<u8>(to.size());
        for (u32 j = 0; j < to.size(); ++j)
            work[i].mLinkNode[j] = to[j];
    }

    ChainKernelContext context() {
        ChainKernelContext c;
        c.info = &info;
        c.nodes = nodes.data();
        c.work = work.data();
        return c;
    }

    ChainInfo info{};
    std::vector<ChainNode> nodes;
    std::vector<ChainNodeWork> work;
};

} // namespace chain_collision_rig
