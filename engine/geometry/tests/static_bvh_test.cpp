/*
 * Exercises cBVHCollision from two sides: loading a serialized block and building a tree at run
 * time from a list of boxes. The loading tests write a block with the fixture writer, spoil a
 * field in some of them, load it and inspect header, node pointers and cursor; a plain walk is
 * also compared with a linear scan. The builder tests set the primitive count before build(),
 * because that call creates the work object build() depends on, and then compare node arrays
 * element by element. The last test covers the global traversal stacks, which can be used only
 * between their init and free calls.
 */
#include "engine/geometry/static_bvh.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/geometry/dynamic_bvh.h"
#include "tests/fixtures/collision/bvhc_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using collision_fixtures::randomSoup;
using collision_fixtures::SoupTriangle;
using collision_fixtures::triangleBox;
using collision_fixtures::writeBVHCBlock;

// Loads `bytes` through a reader over memory.
bool loadBytes(cBVHCollision& tree, std::vector<u8>& bytes, SbcBlockCursor* cursor) {
    // Stream and reader die on return while the tests go on reading the tree, so the nodes must by
    // then sit in the tree's own memory or in the cursor's block.
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    StreamReader reader(&stream, 256);
    return tree.load(reader, cursor);
}

// Compares every byte of the header, so a single count or flag left behind by a failed load is
// enough to fail the test.
bool headerIsZero(const cBVHCollision& tree) {
    const BVHCHeader zero{};
    return std::memcmp(&tree.header(), &zero, sizeof(zero)) == 0;
}

// The number of bytes written follows T, not the field, so callers pass the field's exact type; a
// plain int given for a u16 child index would also overwrite the two bytes after it. The copy
// works at any alignment, but the offset is not checked against the size of the vector.
template <class T> void poke(std::vector<u8>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// The versions just above and just below the current one are both refused, which pins the check as
// an equality and not as a minimum. A refused load has to leave neither header values nor node
// pointers behind.
TEST(StaticBVH, ABlockWithAWrongMagicOrVersionIsRefusedWithAZeroHeader) {
    const std::vector<SoupTriangle> soup = randomSoup(20, 3, 50.0f);
    struct Case {
        const char* name;
        size_t offset;
        u32 value;
    };
    const Case cases[] = {
        {"reversed magic", offsetof(BVHCHeader, mMagic), 0x42564843u},
        {"version + 1", offsetof(BVHCHeader, mVersion), kBVHCVersion + 1},
        {"version - 1", offsetof(BVHCHeader, mVersion), kBVHCVersion - 1},
    };
    for (u32 kind : {kBVHCNodeKind4, kBVHCNodeKind2}) {
        for (const Case& c : cases) {
            std::vector<u8> bytes = writeBVHCBlock(soup, kind);
            // One header word changes and the nodes stay as written, so a refusal can only come
            // from that word.
            poke(bytes, c.offset, c.value);
            cBVHCollision tree;
            EXPECT_FALSE(loadBytes(tree, bytes, nullptr)) << c.name;
            EXPECT_TRUE(headerIsZero(tree)) << c.name;
            EXPECT_EQ(tree.nodes4(), nullptr);
            EXPECT_EQ(tree.nodes2(), nullptr);
        }
    }
}

TEST(StaticBVH, AKind1BlockOfNoNodesLoadsWithoutNodeMemory) {
    std::vector<u8> bytes = writeBVHCBlock({}, kBVHCNodeKind4);
    // With no triangles the block is the header alone. A node count of zero is a successful load,
    // so a null node pointer does not by itself mean failure.
    ASSERT_EQ(bytes.size(), sizeof(BVHCHeader));
    cBVHCollision tree;
    EXPECT_TRUE(loadBytes(tree, bytes, nullptr));
    EXPECT_EQ(tree.header().mNodeKind, kBVHCNodeKind4);
    EXPECT_EQ(tree.header().mNodeCount, 0u);
    EXPECT_EQ(tree.nodes4(), nullptr);
}

TEST(StaticBVH, AnUnknownKindLoadsItsHeaderOnly) {
    std::vector<u8> bytes = writeBVHCBlock(randomSoup(4, 1, 10.0f), kBVHCNodeKind2);
    // 7 matches neither node kind. The load still returns true and keeps the kind, but both node
    // accessors give null, so a caller has to look at the pointers as well as at the result.
    poke(bytes, offsetof(BVHCHeader, mNodeKind), 7u);
    cBVHCollision tree;
    EXPECT_TRUE(loadBytes(tree, bytes, nullptr));
    EXPECT_EQ(tree.header().mNodeKind, 7u);
    EXPECT_EQ(tree.nodes2(), nullptr);
    EXPECT_EQ(tree.nodes4(), nullptr);
}

TEST(StaticBVH, LoadingThroughACursorTakesExactlyTheNodesAndReleaseLeavesThem) {
    for (u32 kind : {kBVHCNodeKind4, kBVHCNodeKind2}) {
        std::vector<u8> bytes = writeBVHCBlock(randomSoup(37, 5, 80.0f), kind);
        // Serialized node sizes in bytes: 112 for the four-wide layout, 80 for the two-wide one.
        // The node count is worked out from the block's length, independently of the header, so it
        // can check mNodeCount below.
        const u32 nodeSize = kind == kBVHCNodeKind4 ? 112 : 80;
        const u32 nodes = static_cast<u32>((bytes.size() - sizeof(BVHCHeader)) / nodeSize);
        ASSERT_GT(nodes, 1u);
        alignas(16) static u8 block[64 * 1024];
        // The cursor starts at 48 and not at 0, so the test can tell adding to the offset from
        // overwriting it. Ten two-wide nodes, for example, would move it from 48 to 48 + 10 * 80 =
        // 848. 48 is a multiple of 16, so the nodes keep the block's alignment.
        SbcBlockCursor cursor{block, 48, sizeof(block)};
        {
            cBVHCollision tree;
            ASSERT_TRUE(loadBytes(tree, bytes, &cursor)) << kind;
            EXPECT_EQ(cursor.offset, 48 + nodes * nodeSize) << kind;
            EXPECT_EQ(tree.header().mExternalMemory, 1) << kind;
            EXPECT_EQ(tree.header().mNodeCount, nodes);
            // The cast gives both branches of the conditional a common pointer type; the two
            // accessors return different node types.
            const void* taken =
                kind == kBVHCNodeKind4 ? static_cast<const void*>(tree.nodes4()) : tree.nodes2();
            EXPECT_EQ(taken, block + 48);
            EXPECT_EQ(std::memcmp(block + 48, bytes.data() + sizeof(BVHCHeader), nodes * nodeSize), 0);
            // The destructor still runs at the end of this scope, so a tree has to survive being
            // destroyed after an explicit release().
            tree.release();
            EXPECT_TRUE(headerIsZero(tree));
        }
        // The block is the caller's: still there and unchanged once the tree is gone.
        EXPECT_EQ(std::memcmp(block + 48, bytes.data() + sizeof(BVHCHeader), nodes * nodeSize), 0);

        // Without a cursor the tree holds the nodes itself, and mExternalMemory is the field that
        // records the difference.
        cBVHCollision own;
        ASSERT_TRUE(loadBytes(own, bytes, nullptr));
        EXPECT_EQ(own.header().mExternalMemory, 0);
    }
}

// Each case breaks one claim of an otherwise well-formed block of 30 triangles. A refusal must
// leave a zero header and must not move the cursor, so that the caller can go on using the block.
TEST(StaticBVH, BlocksThatDoNotHoldWhatTheyClaimAreRefused) {
    struct Case {
        const char* name;
        u32 kind;
        int edit; // 0 nodes past the data, 1 inner child past the nodes, 2 leaf past the primitives,
                  // 3 too many nodes, 4 cursor too small
    };
    const Case cases[] = {
        {"kind 1 nodes past the data", kBVHCNodeKind4, 0},
        {"kind 2 nodes past the data", kBVHCNodeKind2, 0},
        {"kind 1 inner child", kBVHCNodeKind4, 1},
        {"kind 2 inner child", kBVHCNodeKind2, 1},
        {"kind 1 leaf", kBVHCNodeKind4, 2},
        {"kind 2 leaf", kBVHCNodeKind2, 2},
        {"kind 1 node count", kBVHCNodeKind4, 3},
        {"kind 2 cursor room", kBVHCNodeKind2, 4},
        {"kind 1 cursor room", kBVHCNodeKind4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = writeBVHCBlock(randomSoup(30, 8, 60.0f), c.kind);
        // Despite its name this is a byte offset, that of node 0 just after the header; the count
        // is nodeCount.
        const size_t nodes = sizeof(BVHCHeader);
        const u32 nodeCount = reinterpret_cast<const BVHCHeader*>(bytes.data())->mNodeCount;
        alignas(16) static u8 block[16 * 1024];
        SbcBlockCursor cursor{block, 0, sizeof(block)};
        switch (c.edit) {
        case 0:
            // Ten bytes are less than one node of either kind, so only the last node is cut short
            // while the header still claims it.
            bytes.resize(bytes.size() - 10);
            break;
        case 1:
            // Node 0's first child is a node in both writers' output for 30 triangles.
            if (c.kind == kBVHCNodeKind4) {
                ASSERT_NE(reinterpret_cast<QuadBvhNode*>(bytes.data() + nodes)->mChildFlags &
                              QuadBvhNode::nodeBit(0),
                          0u);
                // Valid child indices run from 0 to nodeCount - 1, so nodeCount itself is the
                // smallest one out of range. The cast to u16 keeps poke() from touching the next
                // child.
                poke(bytes, nodes + offsetof(QuadBvhNode, mChild), static_cast<u16>(nodeCount));
            } else {
                ASSERT_NE(reinterpret_cast<PairBvhNode*>(bytes.data() + nodes)->mFlags & 1u, 0u);
                poke(bytes, nodes + offsetof(PairBvhNode, mChild), static_cast<u16>(nodeCount));
            }
            break;
        case 2:
            // The leaves name triangles 0 to 29. With a count of 29 the highest valid index is 28,
            // so the leaf for triangle 29 points past the end.
            poke(bytes, offsetof(BVHCHeader, mPrimitiveCount), 29u);
            break;
        case 3:
            poke(bytes, offsetof(BVHCHeader, mNodeCount), kBVHCMaxNodes + 1);
            break;
        default:
            // One byte less than the nodes take up, the tightest cursor that must still be
            // refused.
            cursor.size = static_cast<u32>(bytes.size() - nodes - 1);
            break;
        }
        cBVHCollision tree;
        EXPECT_FALSE(loadBytes(tree, bytes, &cursor));
        EXPECT_TRUE(headerIsZero(tree));
        EXPECT_EQ(cursor.offset, 0u);
        cBVHCollision own;
        // The small cursor is the only thing wrong in edit 4, and the block itself would load
        // without one, so this second check leaves that case out.
        if (c.edit != 4) {
            EXPECT_FALSE(loadBytes(own, bytes, nullptr));
            EXPECT_TRUE(headerIsZero(own));
        }
    }
}

// Every primitive a plain walk over the loaded nodes reaches with a box test, sorted.
std::vector<u32> walkBlock(const cBVHCollision& tree, const AabbRecord& query) {
    // Serves as a reference walk that depends only on the node data, not on the tree's own
    // queries. It assumes the child indices are in range and the nodes contain no cycle, since it
    // keeps no record of visited nodes.
    std::vector<u32> hits;
    const BVHCHeader& h = tree.header();
    const AabbRecord bounds{h.mBoundsMin, h.mBoundsMax};
    if (h.mNodeCount == 0 || !isHitAABBAABB(bounds, query))
        return hits;
    // The root is node 0. The early return above keeps this index from being read in a tree with
    // no nodes.
    std::vector<u32> stack{0};
    while (!stack.empty()) {
        const u32 n = stack.back();
        stack.pop_back();
        if (h.mNodeKind == kBVHCNodeKind4) {
            const QuadBvhNode& node = tree.nodes4()[n];
            for (u32 c = 0; c < 4; ++c) {
                // A four-wide node stores its boxes by component, so lane c has to be gathered
                // from six arrays. The fourth components are filled with 0.
                const AabbRecord box{{node.mMinX[c], node.mMinY[c], node.mMinZ[c], 0},
                                     {node.mMaxX[c], node.mMaxY[c], node.mMaxZ[c], 0}};
                const bool isNode = (node.mChildFlags & QuadBvhNode::nodeBit(c)) != 0;
                const bool isPrimitive = (node.mChildFlags & QuadBvhNode::primitiveBit(c)) != 0;
                // A lane with neither flag is empty and its box must not be trusted. If both flags
                // are set, the node flag wins in the branch below.
                if ((!isNode && !isPrimitive) || !isHitAABBAABB(box, query))
                    continue;
                if (isNode)
                    stack.push_back(node.mChild[c]);
                else
                    hits.push_back(node.mChild[c]);
            }
        } else {
            const PairBvhNode& node = tree.nodes2()[n];
            for (u32 c = 0; c < 2; ++c) {
                // In a two-wide node bits 0 and 1 mark inner children and bits 2 and 3 mark
                // primitives. mFlags 0x9, for instance, means child 0 is a node and child 1 is a
                // primitive.
                const bool isNode = (node.mFlags & (1u << c)) != 0;
                const bool isPrimitive = (node.mFlags & (4u << c)) != 0;
                if ((!isNode && !isPrimitive) || !isHitAABBAABB(node.mBox[c], query))
                    continue;
                if (isNode)
                    stack.push_back(node.mChild[c]);
                else
                    hits.push_back(node.mChild[c]);
            }
        }
    }
    // The stack visits the last pushed child first, so hits come out in no useful order. Sorting
    // keeps duplicates, so a primitive reached twice still shows up as a mismatch with the scan.
    std::sort(hits.begin(), hits.end());
    return hits;
}

TEST(StaticBVH, AWalkOverFixtureBlocksOfBothKindsMatchesAScanOfThePrimitiveBoxes) {
    // Fixed seeds make a failure repeatable, and the braced initializers below are evaluated left
    // to right, so the draws have a defined order too.
    std::mt19937 rng(11);
    std::uniform_real_distribution<f32> at(-60.0f, 60.0f);
    std::uniform_real_distribution<f32> size(0.0f, 20.0f);
    // One and two triangles give the smallest trees, 5 and 17 leave lanes unfilled in the
    // four-wide layout, and 300 makes the tree several levels deep.
    for (u32 count : {1u, 2u, 5u, 17u, 300u}) {
        const std::vector<SoupTriangle> soup = randomSoup(count, count, 100.0f);
        for (u32 kind : {kBVHCNodeKind4, kBVHCNodeKind2}) {
            std::vector<u8> bytes = writeBVHCBlock(soup, kind);
            cBVHCollision tree;
            ASSERT_TRUE(loadBytes(tree, bytes, nullptr)) << count << " " << kind;
            EXPECT_EQ(tree.header().mPrimitiveCount, count);
            for (int q = 0; q < 50; ++q) {
                const f32 x = at(rng), y = at(rng), z = at(rng);
                const AabbRecord query{{x, y, z, 0}, {x + size(rng), y + size(rng), z + size(rng), 0}};
                std::vector<u32> expected;
                // Indices are added in rising order, the same order walkBlock() sorts its hits
                // into.
                for (u32 i = 0; i < count; ++i)
                    if (isHitAABBAABB(triangleBox(soup[i]), query))
                        expected.push_back(i);
                EXPECT_EQ(walkBlock(tree, query), expected) << count << " " << kind << " " << q;
            }
        }
    }
}

TEST(StaticBVH, PrimitiveCountSizesTheOrderTable) {
    cBVHCollision tree;
    // The second argument asks for a work object, the third for keeping storage that is already
    // large enough. Neither is set here, so this call makes a plain table.
    ASSERT_TRUE(tree.setPrimitiveCount(6, false, false));
    const u16* table = tree.primitiveOrder();
    ASSERT_NE(table, nullptr);
    // A fresh table is the identity: entry i holds i.
    for (u16 i = 0; i < 6; ++i)
        EXPECT_EQ(table[i], i);
    EXPECT_TRUE(tree.setPrimitiveCount(6, false, false));
    EXPECT_EQ(tree.primitiveOrder(), table); // the same count changes nothing
    EXPECT_TRUE(tree.setPrimitiveCount(4, false, true));
    EXPECT_EQ(tree.primitiveOrder(), table); // keep: the larger table stays
    EXPECT_EQ(tree.header().mPrimitiveCount, 4u);
    // Growing from 4 to 9 exceeds the six entries in place. Entry 8 lies beyond the old table, so
    // its value shows that the added part is filled as well.
    EXPECT_TRUE(tree.setPrimitiveCount(9, true, true));
    ASSERT_NE(tree.work(), nullptr);
    EXPECT_EQ(tree.primitiveOrder()[8], 8);
    // A count over the limit is refused before anything changes, so the header still says 9.
    EXPECT_FALSE(tree.setPrimitiveCount(kBVHCMaxPrimitives + 1, true, true));
    EXPECT_EQ(tree.header().mPrimitiveCount, 9u);
}

// ---- the run-time builder ----

std::vector<AabbRecord> unitBoxes(u32 count) {
    // Box i covers 2i to 2i + 1 on x and 0 to 1 on y and z. Neighbours never touch, and the union
    // of the first n boxes ends at x = 2n - 1: 3 for two boxes, 9 for five, 79 for forty.
    std::vector<AabbRecord> boxes;
    for (u32 i = 0; i < count; ++i)
        boxes.push_back({{2.0f * i, 0, 0, 0}, {2.0f * i + 1, 1, 1, 0}});
    return boxes;
}

// Wider than the boxes used with it, so a header holding these values got them from the argument
// and not from a union of the boxes.
const AabbRecord kBounds{{-100, -100, -100, 0}, {100, 100, 100, 0}};

// A bitwise comparison, stricter than comparing floats: 0 and -0 differ, and the fourth components
// have to match as well.
bool sameOnlineBox(const AabbRecord& a, const AabbRecord& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Field by field: the record has padding after its pointers.
bool sameOnlineNode(const cBVHCollision::OnlineNode& a, const cBVHCollision::OnlineNode& b) {
    // The child pointers are compared as addresses, so two nodes with inner children match only if
    // both refer to the same node array. Nodes from two different trees need a comparison without
    // them.
    return sameOnlineBox(a.mBox, b.mBox) && a.mPrimitive[0] == b.mPrimitive[0] &&
           a.mPrimitive[1] == b.mPrimitive[1] && a.mFlags == b.mFlags &&
           a.mChildNotOwned[0] == b.mChildNotOwned[0] && a.mChildNotOwned[1] == b.mChildNotOwned[1] &&
           a.mpChild[0] == b.mpChild[0] && a.mpChild[1] == b.mpChild[1];
}

TEST(StaticBVHBuilder, TheArrayHoldsElement0AndEveryLevel) {
    // Each level halves the one below, rounding up, until one node is left, and element 0 adds one
    // more. Nine primitives give 5 + 3 + 2 + 1 = 11 nodes, so 12 elements; five give 3 + 2 + 1 + 1
    // = 7. Zero primitives still have element 0.
    const struct {
        u32 primitives;
        u32 elements;
    } cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 7}, {8, 8}, {9, 12}, {65536, 65536}};
    for (const auto& c : cases)
        EXPECT_EQ(cBVHCollision::onlineNodeCount(c.primitives), c.elements) << c.primitives;
    for (u32 p : {1u, 3u, 5u}) {
        cBVHCollision tree;
        ASSERT_TRUE(tree.setPrimitiveCount(p, true, true));
        const std::vector<AabbRecord> boxes = unitBoxes(p);
        ASSERT_TRUE(tree.build(kBounds, boxes.data(), false));
        EXPECT_EQ(tree.work()->mNodeCount, cBVHCollision::onlineNodeCount(p)) << p;
        EXPECT_EQ(tree.header().mNodeCount, cBVHCollision::onlineNodeCount(p)) << p;
        EXPECT_EQ(tree.header().mOnline, 1);
        EXPECT_EQ(tree.onlineNodes()[1].mChildNotOwned[0], 1);
    }
}

TEST(StaticBVHBuilder, FivePrimitivesPairInOrderLevelByLevel) {
    cBVHCollision tree;
    ASSERT_TRUE(tree.setPrimitiveCount(5, true, true));
    const std::vector<AabbRecord> boxes = unitBoxes(5);
    ASSERT_TRUE(tree.build(kBounds, boxes.data(), false));
    const cBVHCollision::OnlineNode* e = tree.onlineNodes();
    // Level 0: (0, 1), (2, 3), (4).
    EXPECT_EQ(e[1].mFlags, 0xC);
    // Primitive children use bits 2 and 3 of mFlags, so 0xC marks both children as primitives,
    // while their indices are held in mPrimitive.
    EXPECT_EQ(e[1].mPrimitive[0], 0);
    EXPECT_EQ(e[1].mPrimitive[1], 1);
    EXPECT_EQ(e[2].mPrimitive[0], 2);
    EXPECT_EQ(e[2].mPrimitive[1], 3);
    EXPECT_EQ(e[3].mFlags, 0x4);
    EXPECT_EQ(e[3].mPrimitive[0], 4);
    // The union of box 0, x from 0 to 1, and box 1, x from 2 to 3.
    EXPECT_TRUE(sameOnlineBox(e[1].mBox, AabbRecord{{0, 0, 0, 0}, {3, 1, 1, 0}}));
    // Level 1: (node 1, node 2) and the single (node 3).
    EXPECT_EQ(e[4].mFlags, 0x3);
    EXPECT_EQ(e[4].mpChild[0], &e[1]);
    EXPECT_EQ(e[4].mpChild[1], &e[2]);
    // An odd node out is not lifted to the next level; it gets a parent with one child, so every
    // path from the root to a leaf has the same length.
    EXPECT_EQ(e[5].mFlags, 0x1);
    EXPECT_EQ(e[5].mpChild[0], &e[3]);
    EXPECT_EQ(e[5].mpChild[1], nullptr);
    // Level 2: the root, copied into element 0.
    EXPECT_EQ(e[6].mpChild[0], &e[4]);
    EXPECT_EQ(e[6].mpChild[1], &e[5]);
    EXPECT_TRUE(sameOnlineBox(e[6].mBox, AabbRecord{{0, 0, 0, 0}, {9, 1, 1, 0}}));
    // Element 0 repeats the root's child pointers too, so a walk can start there without knowing
    // where the last level lies.
    EXPECT_TRUE(sameOnlineNode(e[0], e[6]));
    const cBVHCollision::cWorkBuildOnlineFast* work = tree.work();
    // Entry i is the last element before level i, so level i covers elements table[i] + 1 to
    // table[i + 1]: 1-3, 4-5 and 6. Three levels therefore need four entries.
    EXPECT_EQ(work->mLevelCount, 4u);
    const u32 levels[] = {0, 3, 5, 6};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(work->mLevelTable[i], levels[i]) << i;
    EXPECT_TRUE(sameOnlineBox(AabbRecord{tree.header().mBoundsMin, tree.header().mBoundsMax}, kBounds));
}

TEST(StaticBVHBuilder, ARefitChangesOnlyThePathOfTheMovedBoxAndElement0) {
    cBVHCollision tree;
    ASSERT_TRUE(tree.setPrimitiveCount(9, true, true));
    std::vector<AabbRecord> boxes = unitBoxes(9);
    ASSERT_TRUE(tree.build(kBounds, boxes.data(), false));
    const u32 count = tree.work()->mNodeCount;
    // A refit writes into the same array, so the old state has to be copied first. The copied
    // child pointers still point into the live array and stay comparable as long as it is not
    // reallocated.
    std::vector<cBVHCollision::OnlineNode> before(tree.onlineNodes(), tree.onlineNodes() + count);

    boxes[2].maxpos.y = 40.0f; // primitive 2: leaf element 2, then its ancestors
    ASSERT_TRUE(tree.build(kBounds, boxes.data(), false));
    const cBVHCollision::OnlineNode* e = tree.onlineNodes();
    // Primitive 2 shares element 2 with primitive 3. Elements 1 and 2 are joined by 6, elements 6
    // and 7 by 9, and elements 9 and 10 by 11, which is copied into element 0.
    std::vector<u32> changed;
    for (u32 i = 0; i < count; ++i)
        if (!sameOnlineBox(before[i].mBox, e[i].mBox))
            changed.push_back(i);
    // Levels for 9: elements 1-5, 6-8, 9-10, 11 (the root).
    EXPECT_EQ(changed, (std::vector<u32>{0, 2, 6, 9, 11}));
    for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(before[i].mpChild[0], e[i].mpChild[0]) << i;
        EXPECT_EQ(before[i].mFlags, e[i].mFlags) << i;
    }
    EXPECT_EQ(e[11].mBox.maxpos.y, 40.0f);

    // A full build gives the same topology over the same boxes.
    std::vector<cBVHCollision::OnlineNode> refitted(e, e + count);
    // The last argument forces a full build. Equal child pointers also show that it reuses the
    // array when the count has not changed.
    ASSERT_TRUE(tree.build(kBounds, boxes.data(), true));
    for (u32 i = 0; i < count; ++i)
        EXPECT_TRUE(sameOnlineNode(refitted[i], tree.onlineNodes()[i])) << i;
}

TEST(StaticBVHBuilder, ARefitAfterEveryBoxMovedEqualsAFreshBuild) {
    std::mt19937 random(7);
    std::uniform_real_distribution<f32> at(-50.0f, 50.0f), size(0.0f, 3.0f);
    // The lambda holds the generator by reference, so a second call moves every box. Sizes start
    // at 0, which keeps maxpos from falling below minpos.
    auto scatter = [&](std::vector<AabbRecord>& boxes) {
        for (AabbRecord& b : boxes) {
            b.minpos = {at(random), at(random), at(random), 0};
            b.maxpos = {b.minpos.x + size(random), b.minpos.y + size(random), b.minpos.z + size(random), 0};
        }
    };
    // 2501 halves to 1251, 626, 313, 157, 79 and so on, which puts an unpaired node on several
    // levels; 64 never leaves one.
    for (u32 count : {1u, 2u, 7u, 64u, 2501u}) {
        SCOPED_TRACE(count);
        cBVHCollision tree;
        ASSERT_TRUE(tree.setPrimitiveCount(count, true, true));
        std::vector<AabbRecord> boxes(count);
        scatter(boxes);
        ASSERT_TRUE(tree.build(kBounds, boxes.data(), false));
        scatter(boxes);
        // The array already matches this count and no full build is asked for, so this call
        // refits, whereas the first build had nothing to refit.
        ASSERT_TRUE(tree.build(kBounds, boxes.data(), false));
        const u32 nodes = tree.header().mNodeCount;
        const std::vector<cBVHCollision::OnlineNode> refitted(tree.onlineNodes(), tree.onlineNodes() + nodes);

        // A new tree over the moved boxes: the same boxes element by element, the same shape.
        cBVHCollision fresh;
        ASSERT_TRUE(fresh.setPrimitiveCount(count, true, true));
        ASSERT_TRUE(fresh.build(kBounds, boxes.data(), true));
        ASSERT_EQ(fresh.header().mNodeCount, nodes);
        // The two trees have separate arrays and so different child addresses; boxes, flags and
        // primitive indices are compared instead of calling sameOnlineNode().
        for (u32 i = 0; i < nodes; ++i) {
            const cBVHCollision::OnlineNode& f = fresh.onlineNodes()[i];
            ASSERT_TRUE(sameOnlineBox(refitted[i].mBox, f.mBox)) << i;
            EXPECT_EQ(refitted[i].mFlags, f.mFlags) << i;
            EXPECT_EQ(refitted[i].mPrimitive[0], f.mPrimitive[0]) << i;
            EXPECT_EQ(refitted[i].mPrimitive[1], f.mPrimitive[1]) << i;
        }
        // And the tree itself built in full gives back what its refit made.
        ASSERT_TRUE(tree.build(kBounds, boxes.data(), true));
        for (u32 i = 0; i < nodes; ++i)
            ASSERT_TRUE(sameOnlineNode(refitted[i], tree.onlineNodes()[i])) << i;
    }
}

TEST(StaticBVHBuilder, AGrowingPrimitiveCountGetsALargerArray) {
    cBVHCollision tree;
    ASSERT_TRUE(tree.setPrimitiveCount(3, true, true));
    // More boxes than the first build needs: it works from the primitive count, 3, and not from
    // the length of the list.
    std::vector<AabbRecord> boxes = unitBoxes(40);
    ASSERT_TRUE(tree.build(kBounds, boxes.data(), false));
    EXPECT_EQ(tree.work()->mNodeCount, 4u);
    ASSERT_TRUE(tree.setPrimitiveCount(40, true, true));
    // A refit is not possible although none is ruled out by the argument: the topology of 3
    // primitives does not fit 40. The new array has 20 + 10 + 5 + 3 + 2 + 1 nodes and element 0,
    // 42 in all.
    ASSERT_TRUE(tree.build(kBounds, boxes.data(), false));
    EXPECT_EQ(tree.work()->mNodeCount, cBVHCollision::onlineNodeCount(40));
    EXPECT_EQ(tree.header().mNodeCount, cBVHCollision::onlineNodeCount(40));
    const cBVHCollision::OnlineNode& root = tree.onlineNodes()[0];
    EXPECT_TRUE(sameOnlineBox(root.mBox, AabbRecord{{0, 0, 0, 0}, {79, 1, 1, 0}}));
    // A smaller count keeps the array and builds its own topology anew.
    ASSERT_TRUE(tree.setPrimitiveCount(2, false, true));
    ASSERT_TRUE(tree.build(kBounds, boxes.data(), false));
    // The two counts part here: the work object's stays at the 42 elements the array holds, while
    // the header's is the 2 elements in use.
    EXPECT_EQ(tree.work()->mNodeCount, cBVHCollision::onlineNodeCount(40));
    EXPECT_EQ(tree.header().mNodeCount, 2u);
    EXPECT_TRUE(sameOnlineBox(tree.onlineNodes()[0].mBox, AabbRecord{{0, 0, 0, 0}, {3, 1, 1, 0}}));
}

TEST(StaticBVHBuilder, WithoutAWorkObjectNothingIsBuilt) {
    cBVHCollision tree;
    // No work object is requested, so build() has to fail even with a full build asked for, and
    // must leave the header unmarked.
    ASSERT_TRUE(tree.setPrimitiveCount(4, false, false));
    const std::vector<AabbRecord> boxes = unitBoxes(4);
    EXPECT_FALSE(tree.build(kBounds, boxes.data(), true));
    EXPECT_EQ(tree.onlineNodes(), nullptr);
    EXPECT_EQ(tree.header().mOnline, 0);
}

TEST(StaticBVHBuilder, OnlyAnInnerChildIsTestedByItsOwnBox) {
    cBVHCollision::OnlineNode inner;
    inner.setBox({{0, 0, 0, 0}, {1, 1, 1, 0}});
    // The near box meets the inner one only at the corner (1, 1, 1), which counts as an overlap
    // because the comparisons below include equality.
    const AabbRecord far{{5, 5, 5, 0}, {6, 6, 6, 0}}, near{{1, 1, 1, 0}, {2, 2, 2, 0}};
    // The returned predicate keeps a reference to the query, so the query has to outlive it; here
    // both are locals of the test.
    auto overlaps = [](const AabbRecord& q) {
        return [&q](const AabbRecord& b) {
            return b.minpos.x <= q.maxpos.x && q.minpos.x <= b.maxpos.x && b.minpos.y <= q.maxpos.y &&
                   q.minpos.y <= b.maxpos.y && b.minpos.z <= q.maxpos.z && q.minpos.z <= b.maxpos.z;
        };
    };
    const struct {
        const char* name;
        u8 flags;
        bool withChild;
        const AabbRecord* query;
        bool walked;
    } cases[] = {
        {"inner, box touched", 0x1, true, &near, true},     {"inner, box missed", 0x1, true, &far, false},
        {"inner without a node", 0x1, false, &near, false}, {"leaf, never tested", 0x4, true, &far, true},
        {"empty, never tested", 0x0, true, &far, true},
    };
    for (const auto& c : cases) {
        // True means "walk this child", not "this child exists": an empty child also gives true,
        // so a caller still has to look at the flags. An inner child with a null pointer gives
        // false and is never followed.
        cBVHCollision::OnlineNode n;
        n.mFlags = c.flags;
        n.mpChild[0] = c.withChild ? &inner : nullptr;
        EXPECT_EQ(n.testChildBox(0, overlaps(*c.query)), c.walked) << c.name;
        // Child 1 reads its own flag bit: clear here, so it is walked whatever the box.
        EXPECT_TRUE(n.testChildBox(1, overlaps(far))) << c.name;
    }
}

TEST(StaticTreeStacks, EightyTwoStacksOf255EntriesLevelAfterLevel) {
    initStaticTreeStacks();
    // The arguments are level and slot. Two levels of 41 slots make 82 stacks, and a stack starts
    // (level * 41 + slot) * 255 entries into the block, so level 1, slot 40 is number 81, the
    // last.
    TraversalStackEntry* first = traversalStacks(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(traversalStacks(0, 1), first + 255);
    EXPECT_EQ(traversalStacks(1, 0), first + 41 * 255);
    EXPECT_EQ(traversalStacks(1, 40), first + 81 * 255);
    // There is no third level. The null result is what a walk nested too deeply has to check for.
    EXPECT_EQ(traversalStacks(2, 0), nullptr);
    EXPECT_EQ(sizeof(TraversalStackEntry), 32u);
    traversalStacks(1, 40)[254].bytes[31] = 1; // the last byte is the block's
    EXPECT_EQ(traversalDepth(7), 0);
    freeStaticTreeStacks();
    EXPECT_EQ(traversalStacks(0, 0), nullptr);
}

} // namespace
