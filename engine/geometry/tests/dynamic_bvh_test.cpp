/*
 * Checks the shape of the tree after each change: where a new leaf lands, what removal and the
 * update modes do to links and boxes, and where nodes come from and go back to. Inserting returns
 * a node pointer that serves as the leaf's handle for later updates and removal. The tests compare
 * such pointers directly, so they pin down node reuse as well as structure. Most changes end in a
 * shared consistency check of the whole tree, and the last test compares the box union with the
 * standard library's minimum and maximum.
 */
#include "engine/geometry/dynamic_bvh.h"

#include "engine/geometry/tests/dynamic_bvh_checks.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Node = cDynamicBVHCollision::Node;

// Only the addresses matter: they give leaves distinct user pointers, and the ints are never read.
int gUser[8];

// Four leaves along x: A [0,1], B [1,2], C [100,101], D [101,102], inserted in that order, which
// gives R(A, N1(B, N2(C, D))).
struct FourLeaves {
    // B joins A under R. C is nearer to B than to A, giving R(A, N1(B, C)). D then goes down
    // through N1 to C and pairs with it under N2.
    FourLeaves() {
        a = tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), &gUser[0]);
        b = tree.insertLeaf(bvhBox(1, 0, 0, 2, 1, 1), &gUser[1]);
        c = tree.insertLeaf(bvhBox(100, 0, 0, 101, 1, 1), &gUser[2]);
        d = tree.insertLeaf(bvhBox(101, 0, 0, 102, 1, 1), &gUser[3]);
    }
    cDynamicBVHCollision tree;
    // The tree owns these nodes. A handle keeps naming its leaf through updateLeaf(), but not once
    // the leaf is removed or the tree is cleared.
    Node* a;
    Node* b;
    Node* c;
    Node* d;
};

TEST(DynamicBVH, FirstLeafIsTheRootAndTheSecondJoinsItUnderOneInternalNode) {
    cDynamicBVHCollision tree;
    EXPECT_FALSE(tree.hasRoot());
    Node* first = tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), &gUser[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tree.root(), first);
    EXPECT_TRUE(first->isLeaf());
    EXPECT_EQ(first->userData(), &gUser[0]);
    EXPECT_EQ(first->mpParent, nullptr);

    Node* second = tree.insertLeaf(bvhBox(5, -1, 2, 6, 3, 4), &gUser[1]);
    const Node* root = tree.root();
    ASSERT_FALSE(root->isLeaf());
    EXPECT_EQ(root->mpChild[0], first);
    EXPECT_EQ(root->mpChild[1], second);
    // The root box is the union per axis: y runs from -1 to 3 and z from 0 to 4, with each limit
    // taken from whichever leaf reaches further.
    EXPECT_TRUE(boxEquals(root->mAABB, bvhBox(0, -1, 0, 6, 3, 4)));
    expectConsistentTree(tree, 2, true);
}

TEST(DynamicBVH, BoxesAreStoredWithZeroFourthComponents) {
    cDynamicBVHCollision tree;
    BVHBox box = bvhBox(0, 0, 0, 1, 1, 1);
    // Neither 7 nor -3 survives the insertion; only x, y and z come from the caller.
    box.minpos.w = 7.0f;
    box.maxpos.w = -3.0f;
    Node* leaf = tree.insertLeaf(box, nullptr);
    EXPECT_TRUE(boxEquals(leaf->mAABB, bvhBox(0, 0, 0, 1, 1, 1)));
}

TEST(DynamicBVH, ANewLeafDescendsTowardsTheNearerChildAndTiesGoToChild0) {
    struct Case {
        const char* name;
        BVHBox box;
        int joins; // 0: A's side, 1: B's side
    };
    // A spans x 0 to 1 and B 2 to 3. The box from 1 to 2 lies midway between them, so it shows the
    // tie rule.
    const Case cases[] = {
        {"equal distances", bvhBox(1, 0, 0, 2, 1, 1), 0},
        {"nearer A", bvhBox(-1, 0, 0, 0, 1, 1), 0},
        {"nearer B", bvhBox(3, 0, 0, 4, 1, 1), 1},
    };
    for (const Case& c : cases) {
        cDynamicBVHCollision tree;
        Node* a = tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), nullptr);
        Node* b = tree.insertLeaf(bvhBox(2, 0, 0, 3, 1, 1), nullptr);
        Node* x = tree.insertLeaf(c.box, nullptr);
        const Node* join = x->mpParent;
        ASSERT_NE(join, nullptr) << c.name;
        // The leaf reached by the descent and the new leaf end up under a new internal node, the
        // old one as child 0 and the new one as child 1.
        EXPECT_EQ(join->mpChild[0], c.joins == 0 ? a : b) << c.name;
        EXPECT_EQ(join->mpChild[1], x) << c.name;
        EXPECT_EQ(join->mpParent, tree.root()) << c.name;
        expectConsistentTree(tree, 3, true);
    }
}

TEST(DynamicBVH, RemovingLeavesPromotesTheSiblingAndPoolsTheNodes) {
    cDynamicBVHCollision tree;
    Node* a = tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), nullptr);
    Node* b = tree.insertLeaf(bvhBox(2, 0, 0, 3, 1, 1), nullptr);
    const Node* join = tree.root();
    // Removing b makes its parent pointless: a takes the parent's place as root, and both the
    // parent and b go to the pool in that order. The order matters because the pool is used from
    // its end.
    tree.removeLeaf(b);
    EXPECT_EQ(tree.root(), a);
    EXPECT_EQ(a->mpParent, nullptr);
    ASSERT_EQ(tree.pooledNodeCount(), 2u);
    EXPECT_EQ(tree.pooledNode(0), join);
    EXPECT_EQ(tree.pooledNode(1), b);
    EXPECT_EQ(tree.leafCount(), 1u);

    // A root leaf has no parent to release, so only one node is added to the pool. Removing null
    // afterwards changes nothing.
    tree.removeLeaf(a);
    EXPECT_FALSE(tree.hasRoot());
    EXPECT_EQ(tree.leafCount(), 0u);
    EXPECT_EQ(tree.pooledNodeCount(), 3u);
    tree.removeLeaf(nullptr);
    EXPECT_EQ(tree.pooledNodeCount(), 3u);
}

TEST(DynamicBVH, RemovalRefitsTheAncestors) {
    FourLeaves f;
    // Without D, C moves up into N2's place under N1; without C, B moves up into N1's place. The
    // root's upper x must shrink from 102 to 101 and then to 2.
    f.tree.removeLeaf(f.d);
    f.tree.removeLeaf(f.c);
    EXPECT_TRUE(boxEquals(f.tree.root()->mAABB, bvhBox(0, 0, 0, 2, 1, 1)));
    expectConsistentTree(f.tree, 2, true);
}

TEST(DynamicBVH, NodesComeFromTheReserveThenTheLastPooledNodeThenTheAllocator) {
    cDynamicBVHCollision tree;
    tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), nullptr);
    Node* b = tree.insertLeaf(bvhBox(2, 0, 0, 3, 1, 1), nullptr);
    const Node* join = tree.root();
    tree.removeLeaf(b); // pool: the join, then b
    ASSERT_TRUE(tree.reserveNodes(1));

    // The new leaf takes its node first and uses up the reserve, so the internal node has to come
    // from the pool. A removed leaf's pointer can thus return as an internal node, which is why
    // old handles must not be kept.
    Node* c = tree.insertLeaf(bvhBox(4, 0, 0, 5, 1, 1), nullptr);
    EXPECT_TRUE(tree.isReservedNode(c));
    EXPECT_EQ(c->mpParent, b); // the join node came from the pool's last entry
    EXPECT_EQ(tree.freeReservedNodeCount(), 0u);

    // The pool now holds only the old join, which becomes the leaf. Its parent finds both sources
    // empty and is newly allocated.
    Node* d = tree.insertLeaf(bvhBox(6, 0, 0, 7, 1, 1), nullptr);
    EXPECT_EQ(d, join);
    EXPECT_EQ(tree.pooledNodeCount(), 0u);
    const Node* fresh = d->mpParent;
    EXPECT_NE(fresh, b);
    EXPECT_NE(fresh, join);
    EXPECT_FALSE(tree.isReservedNode(fresh));
    expectConsistentTree(tree, 3, true);
}

TEST(DynamicBVH, AnUnchangedBoxUpdatesNothingInAnyMode) {
    for (s32 mode : {0, 1, 2, 3}) {
        FourLeaves f;
        const Node* parent = f.c->mpParent;
        const Node* root = f.tree.root();
        // This is exactly the box C already has, so no mode moves the leaf or leaves a node in the
        // pool.
        f.tree.updateLeaf(bvhBox(100, 0, 0, 101, 1, 1), f.c, mode);
        EXPECT_EQ(f.c->mpParent, parent) << mode;
        EXPECT_EQ(f.tree.root(), root) << mode;
        EXPECT_EQ(f.tree.leafCount(), 4u) << mode;
        EXPECT_EQ(f.tree.pooledNodeCount(), 0u) << mode;
    }
}

TEST(DynamicBVH, Mode2ReinsertsFromTheRootKeepingTheHandleAndTheCount) {
    FourLeaves f;
    // C leaves the far end of the tree and the descent starts again at the root, where A is nearer
    // than the branch holding B and D. C therefore pairs with A, still using its own node and user
    // pointer.
    f.tree.updateLeaf(bvhBox(-50, 0, 0, -49, 1, 1), f.c, 2);
    EXPECT_EQ(f.tree.leafCount(), 4u);
    EXPECT_EQ(f.c->userData(), &gUser[2]);
    ASSERT_NE(f.c->mpParent, nullptr);
    EXPECT_EQ(f.c->mpParent->mpChild[0], f.a);
    EXPECT_EQ(f.c->mpParent->mpChild[1], f.c);
    expectConsistentTree(f.tree, 4, true);
}

TEST(DynamicBVH, Mode0RefitsTheAncestors) {
    FourLeaves f;
    // Mode 0 leaves C where it is, however far the box grows, and widens the ancestors instead:
    // the root's upper x goes from 102 to 150.
    f.tree.updateLeaf(bvhBox(100, 0, 0, 150, 1, 1), f.c, 0);
    EXPECT_EQ(f.c->mpParent->mpChild[0], f.c);
    EXPECT_TRUE(boxEquals(f.tree.root()->mAABB, bvhBox(0, 0, 0, 150, 1, 1)));
    expectConsistentTree(f.tree, 4, true);
}

TEST(DynamicBVH, Mode1KeepsAShrunkBoxInPlaceAndReinsertsAnOutgrownOneFromTheGrandparent) {
    {
        FourLeaves f;
        const Node* parent = f.c->mpParent;
        const BVHBox parentBox = parent->mAABB;
        const BVHBox rootBox = f.tree.root()->mAABB;
        // The new box still fits inside the parent's, so the leaf stays and no ancestor is
        // refitted. The parent's box is now larger than its leaves need, and so the consistency
        // check is called with false here.
        f.tree.updateLeaf(bvhBox(100.25f, 0.25f, 0.25f, 100.75f, 0.75f, 0.75f), f.c, 1);
        EXPECT_EQ(f.c->mpParent, parent);
        EXPECT_TRUE(boxEquals(parent->mAABB, parentBox));
        EXPECT_TRUE(boxEquals(f.tree.root()->mAABB, rootBox));
        expectConsistentTree(f.tree, 4, false);
    }
    {
        FourLeaves f;
        // Taken before the update, because C's parent changes. This node is N1, which holds B and
        // D once C has been taken out, so the search never considers A.
        const Node* grand = f.c->mpParent->mpParent;
        f.tree.updateLeaf(bvhBox(-50, 0, 0, -49, 1, 1), f.c, 1);
        // From the grandparent the nearest child is B; from the root it would have been A.
        ASSERT_NE(f.c->mpParent, nullptr);
        EXPECT_EQ(f.c->mpParent->mpChild[0], f.b);
        EXPECT_EQ(f.c->mpParent->mpParent, grand);
        expectConsistentTree(f.tree, 4, true);
    }
    {
        cDynamicBVHCollision tree;
        Node* a = tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), nullptr);
        Node* b = tree.insertLeaf(bvhBox(2, 0, 0, 3, 1, 1), nullptr);
        // Here b's parent is the root, so there is no grandparent to start from. The leaf is
        // paired with a again, and the root box shrinks on one side and grows on the other.
        tree.updateLeaf(bvhBox(-5, 0, 0, -4, 1, 1), b, 1);
        ASSERT_EQ(b->mpParent, tree.root());
        EXPECT_EQ(tree.root()->mpChild[0], a);
        EXPECT_TRUE(boxEquals(tree.root()->mAABB, bvhBox(-5, 0, 0, 1, 1, 1)));
        expectConsistentTree(tree, 2, true);
    }
}

TEST(DynamicBVH, OtherModesStoreTheBoxOnly) {
    FourLeaves f;
    const BVHBox rootBox = f.tree.root()->mAABB;
    // After this the leaf reaches x = 500 while the root still ends at 102, so ancestors no longer
    // enclose it. A query pruned by their boxes could miss the leaf until they are refitted.
    f.tree.updateLeaf(bvhBox(0, 0, 0, 500, 1, 1), f.c, 7);
    EXPECT_TRUE(boxEquals(f.c->mAABB, bvhBox(0, 0, 0, 500, 1, 1)));
    EXPECT_TRUE(boxEquals(f.tree.root()->mAABB, rootBox));
}

TEST(DynamicBVH, ReserveNodesRefusesWhileAReservedNodeIsInUse) {
    cDynamicBVHCollision tree;
    EXPECT_TRUE(tree.reserveNodes(0));
    EXPECT_EQ(tree.reservedNodeCount(), 0u);
    ASSERT_TRUE(tree.reserveNodes(4));
    EXPECT_EQ(tree.reservedNodeCount(), 4u);
    EXPECT_EQ(tree.freeReservedNodeCount(), 4u);
    Node* leaf = tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), nullptr);
    EXPECT_TRUE(tree.isReservedNode(leaf));
    // A single reserved node in the tree is enough for a refusal, and the refusal leaves the
    // reserve as it was: 4 nodes, 3 of them free.
    EXPECT_FALSE(tree.reserveNodes(8));
    EXPECT_EQ(tree.reservedNodeCount(), 4u);
    EXPECT_EQ(tree.freeReservedNodeCount(), 3u);
    // A reserved node returns to the reserve and not to the pool, which makes the next call
    // succeed. That call replaces the reserve, so 8 nodes are free and not 12.
    tree.removeLeaf(leaf);
    EXPECT_EQ(tree.pooledNodeCount(), 0u);
    EXPECT_TRUE(tree.reserveNodes(8));
    EXPECT_EQ(tree.freeReservedNodeCount(), 8u);
    // A fresh reserve holds nodes in their default state.
    Node* next = tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), nullptr);
    EXPECT_TRUE(tree.isReservedNode(next));
}

TEST(DynamicBVH, ClearGivesReservedNodesBackSoTheReserveCanBeRenewed) {
    cDynamicBVHCollision tree;
    ASSERT_TRUE(tree.reserveNodes(3));
    for (int i = 0; i < 4; ++i)
        tree.insertLeaf(bvhBox(2.0f * i, 0, 0, 2.0f * i + 1, 1, 1), nullptr);
    // Four leaves need three internal nodes, seven in all, so the reserve of 3 runs out and the
    // other four come from elsewhere.
    EXPECT_EQ(tree.freeReservedNodeCount(), 0u);
    tree.clear();
    EXPECT_FALSE(tree.hasRoot());
    EXPECT_EQ(tree.leafCount(), 0u);
    EXPECT_EQ(tree.pooledNodeCount(), 0u);
    EXPECT_EQ(tree.freeReservedNodeCount(), 3u);
    EXPECT_TRUE(tree.reserveNodes(5));
}

TEST(DynamicBVH, ReleaseAllNodesKeepsTheLeafCountAndClearResetsIt) {
    FourLeaves f;
    f.tree.releaseAllNodes();
    EXPECT_FALSE(f.tree.hasRoot());
    EXPECT_EQ(f.tree.leafCount(), 4u);
    // Four leaves and three internal nodes all land in the pool, none being reserved. The leaf
    // count still says 4 although the tree is empty, until clear() resets it and empties the pool.
    EXPECT_EQ(f.tree.pooledNodeCount(), 7u);
    f.tree.clear();
    EXPECT_EQ(f.tree.leafCount(), 0u);
    EXPECT_EQ(f.tree.pooledNodeCount(), 0u);
}

TEST(DynamicBVH, ShiftOriginMovesEveryBoxByTheOffset) {
    FourLeaves f;
    std::vector<const Node*> nodes;
    collectNodes(f.tree.root(), nodes);
    // The boxes are copied, since the shift changes the nodes in place and the pointers alone
    // would show only the new values.
    std::vector<BVHBox> before;
    for (const Node* n : nodes)
        before.push_back(n->mAABB);
    f.tree.shiftOrigin(10.0f, -2.0f, 0.5f);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const BVHBox& b = before[i];
        EXPECT_TRUE(
            boxEquals(nodes[i]->mAABB, bvhBox(b.minpos.x + 10.0f, b.minpos.y - 2.0f, b.minpos.z + 0.5f,
                                              b.maxpos.x + 10.0f, b.maxpos.y - 2.0f, b.maxpos.z + 0.5f)))
            << i;
    }
    // A tree of four leaves has 2 * 4 - 1 = 7 nodes, so the loop has covered internal nodes as
    // well as leaves.
    ASSERT_EQ(nodes.size(), 7u);
}

TEST(DynamicBVH, AFreshNodeHasTheEmptyBoxAndNoLinks) {
    Node node;
    EXPECT_EQ(node.mpParent, nullptr);
    EXPECT_EQ(node.mpChild[0], nullptr);
    EXPECT_TRUE(node.isLeaf());
    // The limits are inverted, so the union with a finite box is that box: the minimum of FLT_MAX
    // and 3 is 3. A union can therefore start from a fresh node.
    EXPECT_EQ(node.mAABB.minpos.x, FLT_MAX);
    EXPECT_EQ(node.mAABB.maxpos.z, -FLT_MAX);
    EXPECT_EQ(node.mAABB.maxpos.w, 0.0f);
}

TEST(BoxUnion, EveryComponentIsTheLibrarysMinimumOrMaximumToTheBit) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    const f32 values[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-40f, inf, -inf, nan, -nan};
    // Comparing bits tells 0.0 from -0.0, which == treats as equal.
    auto bits = [](f32 v) {
        u32 b;
        std::memcpy(&b, &v, sizeof(b));
        return b;
    };
    auto same = [&](f32 ours, f32 library) {
        // Any NaN matches any other, whatever its sign or payload. When only one input is NaN,
        // fmin and fmax return the other, and the union must do so too.
        return (std::isnan(ours) && std::isnan(library)) || bits(ours) == bits(library);
    };
    for (f32 a : values) {
        for (f32 b : values) {
            SCOPED_TRACE(testing::Message() << a << " (" << bits(a) << "), " << b << " (" << bits(b) << ")");
            // The pair in each axis in turn, the other axes fixed.
            for (u32 axis = 0; axis < 3; ++axis) {
                AabbRecord first{{1, 2, 3, 7}, {4, 5, 6, 7}}, second = first;
                (&first.minpos.x)[axis] = (&first.maxpos.x)[axis] = a;
                (&second.minpos.x)[axis] = (&second.maxpos.x)[axis] = b;
                AabbRecord out;
                aabbUnion(&out, first, second);
                EXPECT_TRUE(same((&out.minpos.x)[axis], std::fmin(a, b))) << axis;
                EXPECT_TRUE(same((&out.maxpos.x)[axis], std::fmax(a, b))) << axis;
                // Both boxes hold the same values on the other axes, so those must come through
                // unchanged. The fourth components go in as 7 and must come out as positive zero.
                EXPECT_EQ((&out.minpos.x)[(axis + 1) % 3], (&first.minpos.x)[(axis + 1) % 3]);
                EXPECT_EQ((&out.maxpos.x)[(axis + 2) % 3], (&first.maxpos.x)[(axis + 2) % 3]);
                EXPECT_EQ(bits(out.minpos.w), 0u);
                EXPECT_EQ(bits(out.maxpos.w), 0u);
            }
        }
    }
    // In place.
    AabbRecord box{{0, 0, 0, 0}, {1, 1, 1, 0}};
    // The output is also the first input, so writing a result must not disturb a value still to be
    // read.
    aabbUnion(&box, box, AabbRecord{{-1, 2, 0, 0}, {0, 3, 1, 0}});
    EXPECT_EQ(box.minpos.x, -1.0f);
    EXPECT_EQ(box.maxpos.y, 3.0f);
}

} // namespace
