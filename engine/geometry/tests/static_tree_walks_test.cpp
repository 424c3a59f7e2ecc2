/*
 * Runs the query walks of cBVHCollision over small trees whose answers can be worked out by hand.
 * Trees come from the fixture writer, from nodes filled in here and wrapped by block(), or from
 * the run-time builder; a query then reports each leaf it reaches to a callback, which logs the
 * item and supplies the result. The slot argument selects the traversal stack: slots 0 to 40 have
 * their own, and higher ones make the walk recurse. The later tests cover nesting, cycles, full
 * stacks and two threads sharing a slot.
 */
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/geometry/static_bvh.h"
#include "tests/fixtures/collision/bvhc_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace static_tree_walks_test {

using collision_fixtures::SoupTriangle;

// The traversal stacks are global, so every test here creates them before its first walk and frees
// them at the end. No walk may still be running when TearDown() is reached.
struct WalkTest : ::testing::Test {
    void SetUp() override { initStaticTreeStacks(); }
    void TearDown() override { freeStaticTreeStacks(); }
};

bool loadBlock(cBVHCollision& tree, const std::vector<u8>& bytes) {
    // The cast is there because the stream wants a mutable pointer; it is opened for reading only.
    DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                      DvMemoryStream::kModeReadable);
    StreamReader reader(&in, 4096);
    return tree.load(reader, nullptr);
}

// Wraps hand-made nodes in a header so they go through the same load() as real data. Node must be
// the layout that kind names, and primitives must exceed the highest leaf index, since load()
// refuses leaves past the count: leaves 10 to 13 need a count of 14.
template <class Node>
std::vector<u8> block(u32 kind, const std::vector<Node>& nodes, u32 primitives, f32 lo, f32 hi) {
    BVHCHeader header{};
    header.mMagic = kBVHCMagic;
    header.mVersion = kBVHCVersion;
    header.mNodeKind = kind;
    header.mNodeCount = static_cast<u32>(nodes.size());
    header.mPrimitiveCount = primitives;
    header.mBoundsMin = {lo, lo, lo, 0};
    header.mBoundsMax = {hi, hi, hi, 0};
    std::vector<u8> out(sizeof(header) + nodes.size() * sizeof(Node));
    std::memcpy(out.data(), &header, sizeof(header));
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!nodes.empty())
        std::memcpy(out.data() + sizeof(header), nodes.data(), nodes.size() * sizeof(Node));
    return out;
}

// Gives lane i the same range on all three axes, a cube from lo to hi, and leaves the other lanes
// alone.
void setLane(QuadBvhNode& n, u32 i, f32 lo, f32 hi) {
    n.mMinX[i] = n.mMinY[i] = n.mMinZ[i] = lo;
    n.mMaxX[i] = n.mMaxY[i] = n.mMaxZ[i] = hi;
}

// The flag byte of a four-wide node in all four bytes.
void setFlags(QuadBvhNode& n, u8 flags) {
    // The multiplication repeats the byte: 0xF0 becomes 0xF0F0F0F0. The low four bits mark inner
    // children and the high four mark leaves, and a walk finds the same flags whichever byte it
    // reads.
    n.mChildFlags = flags * 0x01010101u;
}

struct Log {
    std::vector<s32> items;
    std::vector<s32> answers; // by item; 0 when absent
    // A log without answers gives 0 for every item, so it never ends a queryAny() early.
    s32 answerOf(s32 item) const { return item < static_cast<s32>(answers.size()) ? answers[item] : 0; }
};

// The leaf callback of most tests. The user pointer must be a Log, and its answer for the item
// becomes the callback's result. These trees are queried without a grid, hence the null stamp.
s32 logItem(void*, void* user, s32 item, const GridQueryStamp* stamp) {
    auto* log = static_cast<Log*>(user);
    EXPECT_EQ(stamp, nullptr);
    log->items.push_back(item);
    return log->answerOf(item);
}

DvGeomAABB box(f32 lo, f32 hi) {
    DvGeomAABB b;
    // The fourth components are reversed on purpose, 55 in the minimum and -55 in the maximum, so
    // a test that compared all four would miss every box.
    b.mAABB = {{lo, lo, lo, 55.0f}, {hi, hi, hi, -55.0f}};
    return b;
}

// A four-wide soup tree and a two-wide one over the same eight unit triangles on a diagonal.
std::vector<SoupTriangle> diagonal(u32 n) {
    std::vector<SoupTriangle> soup;
    for (u32 i = 0; i < n; ++i) {
        // Triangle i fills the box from 2i to 2i + 1 on each axis, which leaves a gap of 1 before
        // the next one; triangle 3 covers 6 to 7 and triangle 4 starts at 8.
        const f32 c = 2.0f * static_cast<f32>(i);
        soup.push_back({{{c, c, c, 0}, {c + 1, c, c, 0}, {c, c + 1, c + 1, 0}}});
    }
    return soup;
}

// The fixture writer sets a four-wide flag in byte i only; the ray walks read byte 0.
std::vector<u8> quadBlock(const std::vector<SoupTriangle>& soup) {
    std::vector<u8> bytes = collision_fixtures::writeBVHCBlock(soup, kBVHCNodeKind4);
    // Relies on the flags being the first four bytes of a node. The OR is computed before memset
    // writes, so bytes 0x10, 0x02, 0x40, 0x00 all become 0x52.
    for (size_t at = sizeof(BVHCHeader); at < bytes.size(); at += sizeof(QuadBvhNode))
        std::memset(&bytes[at], bytes[at] | bytes[at + 1] | bytes[at + 2] | bytes[at + 3], 4);
    return bytes;
}

TEST_F(WalkTest, TouchingBoxesOverlapOnEveryLayoutAndFourthComponentsNeverMatter) {
    const std::vector<SoupTriangle> soup = diagonal(8);
    cBVHCollision quad, pair, linked;
    ASSERT_TRUE(loadBlock(quad, quadBlock(soup)));
    ASSERT_TRUE(loadBlock(pair, collision_fixtures::writeBVHCBlock(soup, kBVHCNodeKind2)));
    std::vector<AabbRecord> boxes;
    for (const SoupTriangle& t : soup)
        boxes.push_back(collision_fixtures::triangleBox(t));
    // The linked tree is never loaded: setPrimitiveCount() creates its work object and build()
    // makes the nodes from the boxes.
    ASSERT_TRUE(linked.setPrimitiveCount(8, true, true));
    ASSERT_TRUE(linked.build({{0, 0, 0, 0}, {15, 15, 15, 0}}, boxes.data(), true));
    // Triangle 3 spans 6-7: a query from 7 to 7.5 touches only it.
    DvGeomAABB touching = box(7.0f, 7.5f);
    for (cBVHCollision* tree : {&quad, &pair, &linked}) {
        Log log;
        tree->queryAll(&touching, nullptr, logItem, &log, 0);
        EXPECT_EQ(log.items, std::vector<s32>{3}) << tree->header().mNodeKind;
    }
    // Lies strictly between triangles 3 and 4 but well inside the tree's bounds, so the node boxes
    // and not the bounds have to reject it.
    DvGeomAABB gap = box(7.01f, 7.99f);
    for (cBVHCollision* tree : {&quad, &pair, &linked}) {
        Log log;
        tree->queryAll(&gap, nullptr, logItem, &log, 0);
        EXPECT_TRUE(log.items.empty());
    }
}

// One four-wide node, leaf 10 + i in lane i over the cube [2i, 2i + 1].
TEST_F(WalkTest, FourWideLaneTestsForEveryShape) {
    std::vector<QuadBvhNode> nodes(1);
    // All four lanes are leaves. Their indices start at 10, so a walk that reported the lane
    // number instead of the child index would be noticed.
    setFlags(nodes[0], 0xF0);
    for (u32 i = 0; i < 4; ++i) {
        setLane(nodes[0], i, 2.0f * i, 2.0f * i + 1);
        nodes[0].mChild[i] = static_cast<u16>(10 + i);
    }
    cBVHCollision tree;
    ASSERT_TRUE(loadBlock(tree, block(kBVHCNodeKind4, nodes, 14, 0, 7)));
    DvGeomAABB b1 = box(5, 6), b2 = box(7, 8), b3 = box(7.01f, 8);
    DvGeomLineSegment s1, s2, s3, s4;
    s1.mLineSegment = {{6.5f, 6.5f, -5, 0}, {6.5f, 6.5f, 10, 0}};
    s2.mLineSegment = {{0.5f, -5, 0.5f, 0}, {0.5f, 10, 0.5f, 0}};
    s3.mLineSegment = {{-1, -1, -1, 0}, {8, 8, 8, 0}};
    // x = 1.5 falls in the gap between lane 0, which ends at 1, and lane 1, which starts at 2, so
    // the segment crosses the bounds and hits nothing.
    s4.mLineSegment = {{1.5f, 0.5f, 0.5f, 0}, {1.5f, 10, 0.5f, 0}};
    DvGeomRay r1, r2;
    r1.mRay = {{4.5f, 4.5f, -5, 0}, {0, 0, 1, 0}};
    r2.mRay = {{4.5f, 4.5f, 20, 0}, {0, 0, 1, 0}};
    // Only the sign of the last value counts. y1 starts at y = 10 with -1 and still hits lane 1,
    // whose top is at 3; y3 starts at -10 with 4, which would end at -6, and hits it as well. y2
    // points away from the cube and misses.
    DvGeomRayY y1, y2, y3;
    y1.mRayY = {{2.5f, 10, 2.5f, 0}, -1.0f};
    y2.mRayY = {{2.5f, -10, 2.5f, 0}, -1.0f};
    y3.mRayY = {{2.5f, -10, 2.5f, 0}, 4.0f};
    const struct {
        DvGeometry* shape;
        std::vector<s32> leaves;
    } cases[] = {
        {&b1, {12, 13}}, {&b2, {13}}, {&b3, {}}, {&s1, {13}}, {&s2, {10}}, {&s3, {10, 11, 12, 13}},
        {&s4, {}},       {&r1, {12}}, {&r2, {}}, {&y1, {11}}, {&y2, {}},   {&y3, {11}},
    };
    // Slot 0 walks with a stack and slot 41 recurses. Both must find the same leaves, but their
    // order may differ, hence the sort.
    for (const auto& c : cases)
        for (u32 slot : {0u, 41u}) {
            Log log;
            tree.queryAll(c.shape, nullptr, logItem, &log, slot);
            std::sort(log.items.begin(), log.items.end());
            EXPECT_EQ(log.items, c.leaves) << "shape " << c.shape->mType << " slot " << slot;
        }
}

TEST_F(WalkTest, FourWideChildWithoutFlagsIsSkippedAndWithBothIsInner) {
    std::vector<QuadBvhNode> nodes(2);
    // Root: child 0 no flags, child 1 both flags (index 1, node 1), child 2 leaf 5.
    setFlags(nodes[0], 0x02 | 0x20 | 0x40);
    // 9 is a valid primitive index under the count of 10, so a walk that ignored the missing flags
    // would log it. Lane 0 gets a box the query hits, so only the flags can exclude it.
    nodes[0].mChild[0] = 9;
    // Index 1 is valid both as a node and as a primitive, so the block loads either way. Reading
    // the child as a leaf would log 1; as an inner node it leads to leaf 7.
    nodes[0].mChild[1] = 1;
    nodes[0].mChild[2] = 5;
    for (u32 i = 0; i < 4; ++i)
        setLane(nodes[0], i, 0, 1);
    setFlags(nodes[1], 0x10);
    nodes[1].mChild[0] = 7;
    setLane(nodes[1], 0, 0, 1);
    cBVHCollision tree;
    ASSERT_TRUE(loadBlock(tree, block(kBVHCNodeKind4, nodes, 10, 0, 1)));
    DvGeomAABB all = box(0, 1);
    Log log;
    tree.queryAll(&all, nullptr, logItem, &log, 0);
    std::sort(log.items.begin(), log.items.end());
    EXPECT_EQ(log.items, (std::vector<s32>{5, 7}));
}

TEST_F(WalkTest, AnyStopsAtTheFirstNonZeroAndAllOrsEveryResult) {
    const std::vector<SoupTriangle> soup = diagonal(8);
    cBVHCollision quad, pair;
    ASSERT_TRUE(loadBlock(quad, quadBlock(soup)));
    ASSERT_TRUE(loadBlock(pair, collision_fixtures::writeBVHCBlock(soup, kBVHCNodeKind2)));
    DvGeomAABB all = box(-1, 20);
    for (cBVHCollision* tree : {&quad, &pair}) {
        Log every;
        // Items 1, 3 and 6 answer 1, 4 and 0x20, which OR together to 0x25. A sum would give the
        // same here, as the bits do not overlap.
        every.answers = {0, 1, 0, 4, 0, 0, 0x20, 0};
        EXPECT_EQ(tree->queryAll(&all, nullptr, logItem, &every, 0), 0x25);
        EXPECT_EQ(every.items.size(), 8u);
        Log first;
        first.answers = every.answers;
        const s32 result = tree->queryAny(&all, nullptr, logItem, &first, 0);
        ASSERT_FALSE(first.items.empty());
        // The visiting order differs between layouts, so no particular item is expected: the
        // result has to be the answer of the last item logged, and all items before it must have
        // answered 0.
        EXPECT_EQ(result, first.answerOf(first.items.back()));
        EXPECT_NE(result, 0);
        for (size_t i = 0; i + 1 < first.items.size(); ++i)
            EXPECT_EQ(first.answerOf(first.items[i]), 0);
    }
}

// State shared by the three callbacks below, each of which starts the next walk on the same slot
// from inside the current one. It does not own the tree or the shape. A thirdResult of -1 means
// the third walk has not been tried yet.
struct Nest {
    Nest(cBVHCollision* t, DvGeomAABB* s, u32 n) : tree(t), shape(s), slot(n) {}
    cBVHCollision* tree;
    DvGeomAABB* shape;
    u32 slot;
    std::vector<s32> inner;
    s32 thirdResult = -1;
    u32 thirdCalls = 0;
    std::vector<s32> outer;
    s32 depthSeen = -1;
};

// Returns 1 so that even a single call would show up in the third walk's result as well as in the
// counter.
s32 thirdLevel(void*, void* user, s32, const GridQueryStamp*) {
    ++static_cast<Nest*>(user)->thirdCalls;
    return 1;
}

s32 secondLevel(void*, void* user, s32 item, const GridQueryStamp*) {
    auto* n = static_cast<Nest*>(user);
    n->inner.push_back(item);
    // The refused walk returns 0, which replaces the -1, so it is tried once and not for every
    // inner item.
    if (n->thirdResult == -1)
        n->thirdResult = n->tree->queryAll(n->shape, nullptr, thirdLevel, n, n->slot);
    return 0;
}

s32 firstLevel(void*, void* user, s32 item, const GridQueryStamp*) {
    auto* n = static_cast<Nest*>(user);
    n->outer.push_back(item);
    n->depthSeen = traversalDepth(n->slot);
    // The item was added just above, so a size of 1 means the first leaf; the nested walk runs
    // once and inner ends up with 16 entries rather than 256.
    if (n->outer.size() == 1)
        n->tree->queryAll(n->shape, nullptr, secondLevel, n, n->slot);
    return 0;
}

TEST_F(WalkTest, NestedWalksTakeLevelOneAndAThirdGetsNothing) {
    cBVHCollision tree;
    ASSERT_TRUE(loadBlock(tree, quadBlock(diagonal(16))));
    DvGeomAABB all = box(-1, 40);
    // An early stop leaves the counter where it was.
    Log first;
    first.answers = std::vector<s32>(16, 1);
    EXPECT_EQ(tree.queryAny(&all, nullptr, logItem, &first, 3), 1);
    EXPECT_EQ(traversalDepth(3), 0);
    Nest nest{&tree, &all, 3};
    // The outer walk still reaches all 16 leaves after a whole walk ran in its middle, so the
    // nested one must not have written over its pending entries. The depth is 1 inside the outer
    // callback and back to 0 afterwards.
    tree.queryAll(&all, nullptr, firstLevel, &nest, 3);
    EXPECT_EQ(nest.depthSeen, 1);
    EXPECT_EQ(nest.outer.size(), 16u);
    EXPECT_EQ(nest.inner.size(), 16u);
    EXPECT_EQ(nest.thirdResult, 0);
    EXPECT_EQ(nest.thirdCalls, 0u);
    EXPECT_EQ(traversalDepth(3), 0);
}

// Depth first, children in order: the order the recursive form must report.
void expectedRecursiveOrder(const QuadBvhNode* nodes, u32 index, std::vector<s32>& out) {
    // Tests no boxes, so the result holds only for queries that touch every leaf. The node flag is
    // looked at first, as a child with both flags is an inner one. A cycle would make this recurse
    // without end.
    const QuadBvhNode& n = nodes[index];
    for (u32 i = 0; i < 4; ++i) {
        if ((n.mChildFlags & QuadBvhNode::nodeBit(i)) != 0)
            expectedRecursiveOrder(nodes, n.mChild[i], out);
        else if ((n.mChildFlags & QuadBvhNode::primitiveBit(i)) != 0)
            out.push_back(n.mChild[i]);
    }
}

TEST_F(WalkTest, SlotFortyOneRecursesInChildOrderAndFindsTheStackWalksLeaves) {
    cBVHCollision tree;
    ASSERT_TRUE(loadBlock(tree, quadBlock(diagonal(40))));
    std::vector<s32> expected;
    expectedRecursiveOrder(tree.nodes4(), 0, expected);
    DvGeomAABB all = box(-1, 100);
    DvGeomLineSegment diagonalSegment;
    // Passes through every box on the diagonal; the last of 40 triangles ends at 79, well before
    // 100.
    diagonalSegment.mLineSegment = {{-1, -1, -1, 0}, {100, 100, 100, 0}};
    DvGeomRayY down;
    down.mRayY = {{0.5f, 100, 0.5f, 0}, -1.0f};
    for (DvGeometry* shape : {static_cast<DvGeometry*>(&all), static_cast<DvGeometry*>(&diagonalSegment)}) {
        Log recursive, stacked;
        tree.queryAll(shape, nullptr, logItem, &recursive, 41);
        tree.queryAll(shape, nullptr, logItem, &stacked, 0);
        // Only the recursive form promises an order and is compared exactly. The stack walk is
        // compared as a sorted set.
        EXPECT_EQ(recursive.items, expected) << shape->mType;
        std::sort(stacked.items.begin(), stacked.items.end());
        std::vector<s32> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(stacked.items, sorted);
    }
    Log rayRecursive, rayStacked;
    // The largest possible slot must recurse just like 41 instead of being used as an index into
    // the stacks.
    tree.queryAll(&down, nullptr, logItem, &rayRecursive, 0xFFFFFFFFu);
    tree.queryAll(&down, nullptr, logItem, &rayStacked, 5);
    EXPECT_EQ(rayRecursive.items, std::vector<s32>{0});
    EXPECT_EQ(rayStacked.items, std::vector<s32>{0});
}

TEST_F(WalkTest, VerticalRayDirectionDecidesTheMissNotItsLength) {
    const struct {
        f32 y;
        f32 extent;
        bool hits;
    } cases[] = {{-0.5f, -0.001f, false}, {-0.5f, 1e-6f, true}, {1.5f, 0.001f, false}, {1.5f, -1e-6f, true}};
    // A single leaf, primitive 0, over the unit cube. An extent of 1e-6 from y = -0.5 ends far
    // short of the cube but points up at it, so it hits; -0.001 from the same place points away
    // and misses.
    std::vector<QuadBvhNode> nodes(1);
    setFlags(nodes[0], 0x10);
    setLane(nodes[0], 0, 0, 1);
    cBVHCollision tree;
    ASSERT_TRUE(loadBlock(tree, block(kBVHCNodeKind4, nodes, 1, 0, 1)));
    for (const auto& c : cases) {
        DvGeomRayY ray;
        ray.mRayY = {{0.5f, c.y, 0.5f, 0}, c.extent};
        Log log;
        // Calls the four-wide vertical ray walk directly instead of going through queryAll().
        tree.walkQuadRayYAll(&ray, nullptr, logItem, &log, 0);
        EXPECT_EQ(!log.items.empty(), c.hits) << c.y << " " << c.extent;
    }
}

TEST_F(WalkTest, CyclicTreesEndAndDeepTreesKeepToTheirStack) {
    // Node 0 names itself as its inner child 0 and has a leaf at child 1.
    std::vector<QuadBvhNode> cycle(1);
    setFlags(cycle[0], 0x01 | 0x20);
    // Index 0 is in range for a tree of one node, so load() accepts the cycle, and it is the walk
    // that has to end by itself.
    cycle[0].mChild[0] = 0;
    cycle[0].mChild[1] = 2;
    for (u32 i = 0; i < 2; ++i)
        setLane(cycle[0], i, 0, 1);
    cBVHCollision cyclic;
    ASSERT_TRUE(loadBlock(cyclic, block(kBVHCNodeKind4, cycle, 3, 0, 1)));
    DvGeomAABB all = box(0, 1);
    // Both the stack walk and the recursion have to stop, and leaf 2 may be reported at most once.
    for (u32 slot : {0u, 41u}) {
        Log log;
        cyclic.queryAll(&all, nullptr, logItem, &log, slot);
        EXPECT_LE(log.items.size(), 1u) << slot;
    }
    std::vector<PairBvhNode> pairCycle(1);
    pairCycle[0].mBox[0] = pairCycle[0].mBox[1] = {{0, 0, 0, 0}, {1, 1, 1, 0}};
    // Both children are inner and their indices are left at 0, so the node names itself twice and
    // there is no leaf to report.
    pairCycle[0].mFlags = 0x1 | 0x2;
    cBVHCollision pairCyclic;
    ASSERT_TRUE(loadBlock(pairCyclic, block(kBVHCNodeKind2, pairCycle, 1, 0, 1)));
    Log none;
    EXPECT_EQ(pairCyclic.queryAll(&all, nullptr, logItem, &none, 0), 0);

    // A comb: each spine node has three inner children of one leaf each and the spine goes on in
    // child 3, the one walked next, so pending nodes grow by three a level.
    const u32 spine = 120;
    std::vector<QuadBvhNode> comb;
    for (u32 s = 0; s < spine; ++s) {
        QuadBvhNode n{};
        // The last spine node has no child 3, so its flag is left out.
        setFlags(n, s + 1 < spine ? 0x0F : 0x07);
        for (u32 i = 0; i < 4; ++i)
            setLane(n, i, 0, 1);
        comb.push_back(n);
    }
    for (u32 s = 0; s < spine; ++s) {
        for (u32 i = 0; i < 3; ++i) {
            QuadBvhNode leaf{};
            setFlags(leaf, 0x10);
            setLane(leaf, 0, 0, 1);
            // Gives the leaves the numbers 0 to 359 without repeats, matching the primitive count
            // of 3 * spine.
            leaf.mChild[0] = static_cast<u16>(3 * s + i);
            // The size before push_back is the index the leaf is about to get. Access goes through
            // comb[s] and not a kept reference, because push_back may move the vector.
            comb[s].mChild[i] = static_cast<u16>(comb.size());
            comb.push_back(leaf);
        }
        if (s + 1 < spine)
            comb[s].mChild[3] = static_cast<u16>(s + 1);
    }
    cBVHCollision deep;
    ASSERT_TRUE(loadBlock(deep, block(kBVHCNodeKind4, comb, 3 * spine, 0, 1)));
    // The stack of slot 8 starts right after the 255 entries of slot 7, so a walk on slot 7 that
    // wrote past its own end would damage this pattern.
    TraversalStackEntry* neighbour = traversalStacks(0, 8);
    std::memset(neighbour, 0xC3, sizeof(TraversalStackEntry) * kStaticTreeStackEntries);
    Log log;
    deep.queryAll(&all, nullptr, logItem, &log, 7);
    for (u32 e = 0; e < kStaticTreeStackEntries; ++e)
        for (u8 byte : neighbour[e].bytes)
            ASSERT_EQ(byte, 0xC3) << "entry " << e;
    // Past 255 pending nodes the rest of a subtree is walked on the call stack: nothing is lost.
    EXPECT_EQ(log.items.size(), 3u * spine);
    // The recursion needs no stack entries and serves as a second count of the same leaves.
    Log recursive;
    deep.queryAll(&all, nullptr, logItem, &recursive, 41);
    EXPECT_EQ(recursive.items.size(), 3u * spine);
}

// Flags through which the two threads and their callbacks signal each other. They are atomic
// because the threads read and write them without a lock.
struct Turns {
    cBVHCollision* tree;
    DvGeomAABB* shape;
    std::atomic<bool> otherWaiting{false};
    std::atomic<bool> firstDone{false};
    std::atomic<bool> overlapped{false};
};

s32 holdSlot(void*, void* user, s32, const GridQueryStamp*) {
    auto* t = static_cast<Turns*>(user);
    // Keeps the walk, and with it the shared slot, occupied until the second thread is about to
    // query. The yields that follow give that thread time to reach the slot, so a missing
    // exclusion is likely, though not certain, to show.
    while (!t->otherWaiting.load())
        std::this_thread::yield();
    for (int i = 0; i < 2000; ++i)
        std::this_thread::yield();
    t->firstDone.store(true);
    return 1;
}

s32 checkTurn(void*, void* user, s32, const GridQueryStamp*) {
    auto* t = static_cast<Turns*>(user);
    // Runs inside the second walk. If the first callback has not finished by then, the two walks
    // were on the slot at the same time.
    if (!t->firstDone.load())
        t->overlapped.store(true);
    return 1;
}

TEST_F(WalkTest, UnregisteredThreadsTakeTurnsOnTheSharedSlot) {
    cBVHCollision tree;
    ASSERT_TRUE(loadBlock(tree, quadBlock(diagonal(4))));
    DvGeomAABB all = box(-1, 10);
    Turns turns{&tree, &all};
    // Passed as the context pointer, apart from the user data, so the callback can report that the
    // first walk has reached a leaf.
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        tree.queryAny(
            &all, &holding,
            [](void* context, void* user, s32 item, const GridQueryStamp* stamp) {
                static_cast<std::atomic<bool>*>(context)->store(true);
                return holdSlot(nullptr, user, item, stamp);
            },
            &turns, kSharedCollisionWorkSlot);
    });
    // The second thread must not start before the first one holds the slot; if it went first, it
    // would find firstDone unset and report an overlap that never happened.
    while (!holding.load())
        std::this_thread::yield();
    std::thread other([&] {
        // Set before the query, not after it: the second thread may block on the slot while the
        // holder waits for this flag, and the reverse order would leave both waiting forever.
        turns.otherWaiting.store(true);
        tree.queryAny(&all, nullptr, checkTurn, &turns, kSharedCollisionWorkSlot);
    });
    // Both threads use locals of this test by reference, so they have to be joined before those go
    // out of scope and before the result is read.
    holder.join();
    other.join();
    EXPECT_FALSE(turns.overlapped.load());
    EXPECT_EQ(traversalDepth(kSharedCollisionWorkSlot), 0);
}

} // namespace static_tree_walks_test
