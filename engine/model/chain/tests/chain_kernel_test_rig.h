#pragma once

// One chain laid out as the chain resource holds it (the record, its nodes after it), its work
// nodes and pose buffers, for the kernel tests. Joint number j is pose record j (the first
// kPoses numbers); every pose starts as the identity.

#include "engine/model/chain/chain_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace chain_kernel_rig {

constexpr u32 kMaxNodes = 8;
constexpr u32 kPoses = 16;

inline Vector3 v3(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}
inline Vector4 v4(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

inline Matrix44 identity() {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}
inline Matrix44 translated(Matrix44 m, f32 x, f32 y, f32 z) {
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}
// A turn by `a` radians about z (x toward y).
inline Matrix44 turnZ(f32 a) {
    Matrix44 m = identity();
    m.m[0][0] = std::cos(a), m.m[0][1] = std::sin(a);
    m.m[1][0] = -std::sin(a), m.m[1][1] = std::cos(a);
    return m;
}

// The record and its nodes, contiguous as in the resource's block.
struct alignas(16) ChainBlock {
    ChainInfo info;
    ChainNode nodes[kMaxNodes];
};

struct KernelRig {
    explicit KernelRig(u32 nodeNum, u8 type = ChainInfo::kTypeLinkSprings)
        : work(nodeNum), in(kPoses), out(kPoses) {
        std::memset(&chain, 0, sizeof(chain));
        chain.info.mNodeNum = static_cast<u8>(nodeNum);
        chain.info.mType = type;
        chain.info.mNodeOffset = static_cast<s32>(offsetof(ChainBlock, nodes));
        chain.info.mGravityScale = 1.0f;
        chain.info.mTimeRate = 1.0f;
        chain.info.mDampingScale = 1.0f;
        for (u32 i = 0; i < 256; ++i)
            map[i] = i < kPoses ? static_cast<u8>(i) : 255;
        // Node i on joint i unless a test says otherwise.
        for (u32 i = 0; i < nodeNum; ++i) {
            chain.nodes[i].mJointNo = static_cast<u16>(i);
            work[i].mJointNo = static_cast<s32>(i);
        }
    }

    ChainNode& node(u32 i) { return chain.nodes[i]; }
    ChainNodeWork& w(u32 i) { return work[i]; }
    void place(u32 i, const Vector4& p) { work[i].mPos = p; }
    // Link k of node i to node j, of the given type, with its rest direction and lengths.
    void link(u32 i, u32 k, u32 j, s32 type, const Vector4& dir, f32 length, f32 bend) {
        ChainNode& n = chain.nodes[i];
        if (n.mLinkNum < k + 1)
            n.mLinkNum = static_cast<u8>(k + 1);
        n.mLinkJointNo[k] = static_cast<u8>(chain.nodes[j].mJointNo);
        work[i].mLinkNode[k] = static_cast<s32>(j);
        work[i].mLinkType[k] = type;
        work[i].mLinkDir[k] = dir;
        work[i].mLinkLength[k] = length;
        work[i].mBendLength[k] = bend;
    }

    ChainKernelContext context() {
        ChainKernelContext c;
        c.block = &block;
        c.info = &chain.info;
        c.nodes = chain.nodes;
        c.work = work.data();
        c.jointIn = in.data();
        c.jointOut = out.data();
        c.jointMap = map;
        c.random = &random;
        return c;
    }

    ChainBlock chain;
    ChainSolveBlock block;
    std::vector<ChainNodeWork> work;
    std::vector<JointPose> in;
    std::vector<JointPose> out;
    u8 map[256];
    XorShiftRandom random{77};
};

inline void expectVec(const Vector4& got, const Vector3& want, f32 tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

inline void expectRows(const Matrix44& got, const Matrix44& want, u32 rows, f32 tolerance, const char* what) {
    for (u32 r = 0; r < rows; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

} // namespace chain_kernel_rig
