/*
 * Builds and compares boxes and checks the structure of a dynamic tree for the tests that edit it.
 * The main check flattens the tree into a list of nodes, then looks at each node's links and box
 * and counts the leaves. Box comparisons are exact, with no tolerance. A missing child ends the
 * main check through a fatal assertion, which leaves only that function, so a caller that wants to
 * stop must test for it.
 */
#pragma once

#include "engine/geometry/dynamic_bvh.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

// Shared helpers of the dynamic tree's tests.

inline BVHBox bvhBox(f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) {
    return BVHBox{{x0, y0, z0, 0.0f}, {x1, y1, z1, 0.0f}};
}

// The fourth components are checked on `a` alone, so the box under test belongs in the first
// place. Any NaN coordinate makes the result false.
inline bool boxEquals(const BVHBox& a, const BVHBox& b) {
    return a.minpos.x == b.minpos.x && a.minpos.y == b.minpos.y && a.minpos.z == b.minpos.z &&
           a.maxpos.x == b.maxpos.x && a.maxpos.y == b.maxpos.y && a.maxpos.z == b.maxpos.z &&
           a.minpos.w == 0.0f && a.maxpos.w == 0.0f;
}

// Shared faces count as contained, so a box contains itself.
inline bool boxContains(const BVHBox& outer, const BVHBox& inner) {
    return outer.minpos.x <= inner.minpos.x && outer.minpos.y <= inner.minpos.y &&
           outer.minpos.z <= inner.minpos.z && outer.maxpos.x >= inner.maxpos.x &&
           outer.maxpos.y >= inner.maxpos.y && outer.maxpos.z >= inner.maxpos.z;
}

// Every node of the tree in pre-order.
inline void collectNodes(const cDynamicBVHCollision::Node* node,
                         std::vector<const cDynamicBVHCollision::Node*>& out) {
    // Covers the empty tree, whose root is null. A null child of a parent is passed over here too
    // and is reported later by the structure check.
    if (node == nullptr)
        return;
    out.push_back(node);
    if (!node->isLeaf()) {
        collectNodes(node->mpChild[0], out);
        collectNodes(node->mpChild[1], out);
    }
}

// The tree's structure: parent links, every parent box around its children's, fourth components
// 0, and the number of leaves. `exactUnion` also asks for every parent box to equal the union.
inline void expectConsistentTree(const cDynamicBVHCollision& tree, u32 leaves, bool exactUnion) {
    std::vector<const cDynamicBVHCollision::Node*> nodes;
    collectNodes(tree.root(), nodes);
    u32 leafCount = 0;
    if (tree.root() != nullptr) {
        EXPECT_EQ(tree.root()->mpParent, nullptr);
    }
    for (const cDynamicBVHCollision::Node* node : nodes) {
        EXPECT_EQ(node->mAABB.minpos.w, 0.0f);
        EXPECT_EQ(node->mAABB.maxpos.w, 0.0f);
        if (node->isLeaf()) {
            ++leafCount;
            continue;
        }
        for (const cDynamicBVHCollision::Node* child : node->mpChild) {
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->mpParent, node);
            EXPECT_TRUE(boxContains(node->mAABB, child->mAABB));
        }
        // Containment alone accepts a parent box larger than needed; this stricter check rejects
        // any slack.
        if (exactUnion) {
            BVHBox merged;
            aabbUnion(&merged, node->mpChild[0]->mAABB, node->mpChild[1]->mAABB);
            EXPECT_TRUE(boxEquals(merged, node->mAABB));
        }
    }
    // The leaves reached by walking and the tree's own counter are checked separately, so a stale
    // counter shows up even when the links are right.
    EXPECT_EQ(leafCount, leaves);
    EXPECT_EQ(tree.leafCount(), leaves);
}
