#pragma once

// A tiny-chain unit without a model for the collision tests: groups of free nodes placed by hand,
// each at rest where it is put (previous and sub-step start positions on it).

#include "engine/model/tinychain/tiny_chain.h"

#include <gtest/gtest.h>

#include <vector>

namespace tiny_chain_rig {

using Node = uCnsTinyChain::cChainNode;
using Group = uCnsTinyChain::cChainGroup;

inline Vector3 v3(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

struct ChainRig {
    // One group per count, each of that many nodes.
    explicit ChainRig(const std::vector<u32>& nodeCounts) {
        unit.setGroupNum(static_cast<u32>(nodeCounts.size()));
        for (u32 g = 0; g < nodeCounts.size(); ++g)
            unit.chainGroup(g)->setNodeNum(nodeCounts[g]);
    }

    Group* group(u32 g) { return unit.chainGroup(g); }
    Node* node(u32 g, u32 i) { return group(g)->node(i); }

    // A free sphere node at `p` with radius r, shape 1 for nodes and for the stage, mass 1.
    Node* place(u32 g, u32 i, const Vector3& p, f32 r) {
        Node* n = node(g, i);
        n->mMat = kTinyChainIdentity;
        n->setPosition(p);
        n->mPrevPos = n->mStepStartPos = {p.x, p.y, p.z, 0.0f};
        n->mR = r;
        n->setShapeObject(1);
        n->ShapeScroll = 1;
        n->mAttach = uCnsTinyChain::kAttachFree;
        n->mMass = 1.0f;
        return n;
    }

    uCnsTinyChain unit;
};

inline void expectAt(const Node* n, const Vector3& p, f32 tolerance = 1e-5f) {
    EXPECT_NEAR(n->mMat.m[3][0], p.x, tolerance);
    EXPECT_NEAR(n->mMat.m[3][1], p.y, tolerance);
    EXPECT_NEAR(n->mMat.m[3][2], p.z, tolerance);
}

inline void expectVector(const Vector4& actual, const Vector3& expected, f32 tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace tiny_chain_rig
