/*
 * Tests the dynamic tree with seeded random input against simple models of what it should hold and
 * find. The editing test mirrors each insert, update, removal, shift and clear in a map of leaf
 * boxes and compares tree and map after every step. The query tests fill a tree with numbered
 * leaves and compare what its walkers report with a linear scan that applies the same box test to
 * each leaf box. The last test repeats those queries from several threads at once on one shared
 * tree.
 */
#include "engine/geometry/box_overlaps.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/geometry_overlaps.h"

#include "engine/core/system/thread_work_slot.h"
#include "engine/geometry/tests/dynamic_bvh_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using Node = cDynamicBVHCollision::Node;

// Sizes are drawn from 0 upwards, so the upper corner is not below the lower one. With span 100
// and size 10, coordinates run from -100 to about 110.
BVHBox randomBox(std::mt19937& rng, f32 span, f32 size) {
    std::uniform_real_distribution<f32> at(-span, span);
    std::uniform_real_distribution<f32> extent(0.0f, size);
    const f32 x = at(rng), y = at(rng), z = at(rng);
    return bvhBox(x, y, z, x + extent(rng), y + extent(rng), z + extent(rng));
}

// Every node is in exactly one of the tree, the free reserve and the pool; every reserved node is
// in the tree or free.
void expectEveryNodeInOnePlace(const cDynamicBVHCollision& tree) {
    std::vector<const Node*> inTree;
    collectNodes(tree.root(), inTree);
    // One set is shared by the three loops, so a node met twice, whether in one place or in two,
    // makes an insert report false.
    std::set<const Node*> seen;
    u32 reservedInTree = 0;
    for (const Node* n : inTree) {
        EXPECT_TRUE(seen.insert(n).second);
        reservedInTree += tree.isReservedNode(n) ? 1 : 0;
    }
    for (u32 i = 0; i < tree.freeReservedNodeCount(); ++i) {
        EXPECT_TRUE(tree.isReservedNode(tree.freeReservedNode(i)));
        EXPECT_TRUE(seen.insert(tree.freeReservedNode(i)).second);
    }
    for (u32 i = 0; i < tree.pooledNodeCount(); ++i) {
        EXPECT_FALSE(tree.isReservedNode(tree.pooledNode(i)));
        EXPECT_TRUE(seen.insert(tree.pooledNode(i)).second);
    }
    // With 48 reserved nodes and 10 of them in the tree, 38 must be on the free list; any other
    // number means a reserved node was lost or miscounted.
    EXPECT_EQ(reservedInTree + tree.freeReservedNodeCount(), tree.reservedNodeCount());
}

// Of 100 draws, 40 insert, 40 update, 17 remove, 2 shift the origin and 1 clears the tree. The
// growth this gives keeps the tree populated between clears.
TEST(DynamicBVHProperty, RandomEditsKeepTheTreeConsistent) {
    for (u32 seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        cDynamicBVHCollision tree;
        // Seeds 3, 6, 9 and 12 start with a reserve of 48 to 192 nodes; the others run without
        // one.
        if (seed % 3 == 0) {
            ASSERT_TRUE(tree.reserveNodes(16 * seed));
        }
        // Leaf pointers serve as keys, so a leaf must keep its address while other leaves come and
        // go and while it is itself updated.
        std::map<Node*, BVHBox> leaves; // handle -> box it was last given
        std::vector<Node*> handles;
        for (int step = 0; step < 600; ++step) {
            const int op = std::uniform_int_distribution<int>(0, 99)(rng);
            // An empty tree forces an insert. Without that, `handles.size() - 1` in the branches
            // below would wrap around to a huge index.
            if (op < 40 || handles.empty()) {
                const BVHBox box = randomBox(rng, 100.0f, 10.0f);
                Node* leaf = tree.insertLeaf(box, nullptr);
                ASSERT_NE(leaf, nullptr);
                leaves[leaf] = box;
                handles.push_back(leaf);
            } else if (op < 80) {
                Node* leaf = handles[std::uniform_int_distribution<size_t>(0, handles.size() - 1)(rng)];
                // Each of the three update modes is combined with an unchanged box, a small move
                // and a completely new box. The leaf must end up with exactly the given box in all
                // of them.
                const s32 mode = std::uniform_int_distribution<s32>(0, 2)(rng);
                BVHBox box = leaves[leaf];
                const int change = std::uniform_int_distribution<int>(0, 2)(rng);
                if (change == 1) { // a small move
                    box.minpos.x += 0.5f;
                    box.maxpos.x += 0.5f;
                } else if (change == 2) {
                    box = randomBox(rng, 100.0f, 10.0f);
                }
                tree.updateLeaf(box, leaf, mode);
                leaves[leaf] = box;
            } else if (op < 97) {
                const size_t i = std::uniform_int_distribution<size_t>(0, handles.size() - 1)(rng);
                tree.removeLeaf(handles[i]);
                leaves.erase(handles[i]);
                // The pointer leaves both the map and the list, since the tree may hand the same
                // node out again for a later insert.
                handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (op < 99) {
                const f32 dx = 3.0f, dy = -1.0f, dz = 0.25f;
                // The model adds the same offsets once to each corner in f32, and the comparison
                // below is exact, so the tree has to move its leaf boxes with the same arithmetic.
                tree.shiftOrigin(dx, dy, dz);
                for (auto& [leaf, box] : leaves)
                    box = bvhBox(box.minpos.x + dx, box.minpos.y + dy, box.minpos.z + dz, box.maxpos.x + dx,
                                 box.maxpos.y + dy, box.maxpos.z + dz);
            } else {
                tree.clear();
                leaves.clear();
                handles.clear();
            }
            // The wrapper ends the test on a fatal failure inside the helper, which by itself
            // would only return from the helper. Passing false allows parent boxes that are larger
            // than the union of their children.
            ASSERT_NO_FATAL_FAILURE(expectConsistentTree(tree, static_cast<u32>(handles.size()), false));
            expectEveryNodeInOnePlace(tree);
            for (const auto& [leaf, box] : leaves) {
                EXPECT_TRUE(leaf->isLeaf());
                EXPECT_TRUE(boxEquals(leaf->mAABB, box));
            }
            // Stops the whole test at the first bad step, the remaining seeds included, so one
            // broken link does not flood the output with follow-on failures.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// ---- walkers against a scan of every leaf box ----

struct LeafSet {
    std::vector<int> hits;
};

// `context` is the LeafSet handed to queryGeometry and `user` the pointer given to insertLeaf, so
// this works only for trees whose leaves carry an int. The returned 1 is what the first-hit query
// is expected to pass back.
s32 collectLeaf(void* context, DvGeometry*, void* user, void*) {
    static_cast<LeafSet*>(context)->hits.push_back(*static_cast<int*>(user));
    return 1;
}

// A random query shape of each kind with the box test the tree uses for it.
struct QueryShape {
    std::unique_ptr<DvGeometry> shape;
    // A plain function pointer, so the lambdas assigned to it cannot capture anything and receive
    // the shape as an argument instead.
    bool (*test)(const DvGeometry& shape, const BVHBox& box);
};

Vector3 randomPoint(std::mt19937& rng, f32 span) {
    std::uniform_real_distribution<f32> at(-span, span);
    return Vector3{at(rng), at(rng), at(rng), 0.0f};
}

Vector3 randomUnit(std::mt19937& rng) {
    Vector3 v;
    f32 length = 0.0f;
    // Redraws until the vector is at least 0.1 long, which keeps the division below away from zero
    // and from tiny lengths that would magnify rounding.
    do {
        v = randomPoint(rng, 1.0f);
        length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    } while (length < 0.1f);
    return Vector3{v.x / length, v.y / length, v.z / length, 0.0f};
}

// The cast is unchecked: Record must be the type the shape really stores. Each lambda in
// randomShape names the record that its own case filled in.
template <class Record> const Record& recordOf(const DvGeometry& shape) {
    return *static_cast<const Record*>(shape.shapeData());
}

QueryShape randomShape(std::mt19937& rng, int kind) {
    std::uniform_real_distribution<f32> radius(0.5f, 12.0f);
    switch (kind) {
    case 0: {
        auto s = std::make_unique<DvGeomLineSegment>();
        s->mLineSegment = {randomPoint(rng, 100), randomPoint(rng, 100)};
        return {std::move(s), [](const DvGeometry& g, const BVHBox& b) {
                    return isHitAABBSegment(b, recordOf<SegmentRecord>(g), nullptr);
                }};
    }
    case 1: {
        auto s = std::make_unique<DvGeomRay>();
        s->mRay = {randomPoint(rng, 100), randomUnit(rng)};
        return {std::move(s), [](const DvGeometry& g, const BVHBox& b) {
                    return isHitAABBRay(b, recordOf<RayRecord>(g), nullptr);
                }};
    }
    case 2: {
        auto s = std::make_unique<DvGeomSphere>();
        const Vector3 c = randomPoint(rng, 100);
        s->mSphere = {Float3{c.x, c.y, c.z}, radius(rng)};
        return {std::move(s), [](const DvGeometry& g, const BVHBox& b) {
                    return isHitAABBSphere(b, recordOf<SphereRecord>(g));
                }};
    }
    case 3: {
        auto s = std::make_unique<DvGeomCapsule>();
        const Vector3 p0 = randomPoint(rng, 100);
        const Vector3 d = randomPoint(rng, 20);
        s->mCapsule = {p0, Vector3{p0.x + d.x, p0.y + d.y, p0.z + d.z, 0.0f}, radius(rng)};
        return {std::move(s), [](const DvGeometry& g, const BVHBox& b) {
                    return isHitCapsuleAABB(recordOf<CapsuleRecord>(g), b);
                }};
    }
    case 4: {
        auto s = std::make_unique<DvGeomAABB>();
        s->mAABB = randomBox(rng, 100, 25);
        return {std::move(s), [](const DvGeometry& g, const BVHBox& b) {
                    return isHitAABBAABB(recordOf<AabbRecord>(g), b);
                }};
    }
    case 5: {
        auto s = std::make_unique<DvGeomOBB>();
        // A rotation about a random unit axis, then a random centre.
        const Vector3 a = randomUnit(rng);
        const f32 angle = std::uniform_real_distribution<f32>(0.0f, 6.2831853f)(rng);
        const f32 c = std::cos(angle), si = std::sin(angle), t = 1.0f - c;
        const Vector3 centre = randomPoint(rng, 100);
        // Rows 0 to 2 are the box's axes and row 3 its centre. For the axis (0, 1, 0) and a
        // quarter turn, c = 0, si = 1 and t = 1, giving the rows (0, 0, -1), (0, 1, 0) and (1, 0,
        // 0).
        s->mOBB.coord = Matrix44{{{t * a.x * a.x + c, t * a.x * a.y + si * a.z, t * a.x * a.z - si * a.y, 0},
                                  {t * a.x * a.y - si * a.z, t * a.y * a.y + c, t * a.y * a.z + si * a.x, 0},
                                  {t * a.x * a.z + si * a.y, t * a.y * a.z - si * a.x, t * a.z * a.z + c, 0},
                                  {centre.x, centre.y, centre.z, 1}}};
        s->mOBB.extent = Vector3{radius(rng), radius(rng), radius(rng), 0.0f};
        return {std::move(s),
                [](const DvGeometry& g, const BVHBox& b) { return isHitOBBAABB(recordOf<ObbRecord>(g), b); }};
    }
    default: {
        auto s = std::make_unique<DvGeomRayY>();
        const Vector3 from = randomPoint(rng, 100);
        // Either sign is drawn, so both vertical directions get tested.
        s->mRayY = {from, std::uniform_int_distribution<int>(0, 1)(rng) ? 5.0f : -5.0f};
        return {std::move(s), [](const DvGeometry& g, const BVHBox& b) {
                    return isHitRayYAABB(recordOf<RayYRecord>(g), b);
                }};
    }
    }
}

// Must match randomShape: cases 0 to 5 plus the default. A smaller number would leave kinds
// untested, a larger one would only repeat the default.
constexpr int kShapeKinds = 7;
constexpr int kLeafCount = 2000;

struct Forest {
    Forest() {
        std::mt19937 rng(2024);
        // Sized before any address is taken, because the tree keeps pointers to these elements and
        // a later reallocation would leave them dangling.
        ids.resize(kLeafCount);
        for (int i = 0; i < kLeafCount; ++i) {
            ids[i] = i;
            // Leaves shaped as thin columns too, so vertical rays and segments find some.
            boxes.push_back(randomBox(rng, 100.0f, i % 4 == 0 ? 30.0f : 6.0f));
            tree.insertLeaf(boxes.back(), &ids[i]);
        }
    }
    std::vector<BVHBox> boxes;
    std::vector<int> ids;
    cDynamicBVHCollision tree;
};

std::vector<int> scan(const Forest& forest, const QueryShape& q) {
    std::vector<int> hits;
    for (int i = 0; i < kLeafCount; ++i)
        if (q.test(*q.shape, forest.boxes[i]))
            hits.push_back(i);
    // Already in ascending order, which is the order walk sorts its hits into.
    return hits;
}

std::vector<int> walk(const Forest& forest, const QueryShape& q, s32 slot) {
    LeafSet set;
    forest.tree.queryGeometry(q.shape.get(), &set, collectLeaf, nullptr, false, slot);
    // Hits arrive in an order that depends on the tree's shape, so they are sorted before
    // comparison. Duplicates are kept, which makes a leaf reported twice count as a mismatch.
    std::sort(set.hits.begin(), set.hits.end());
    return set.hits;
}

TEST(DynamicBVHProperty, EveryWalkerFindsExactlyTheLeavesAScanFinds) {
    Forest forest;
    std::mt19937 rng(77);
    size_t found = 0;
    for (int kind = 0; kind < kShapeKinds; ++kind) {
        for (int i = 0; i < 40; ++i) {
            const QueryShape q = randomShape(rng, kind);
            const std::vector<int> expected = scan(forest, q);
            EXPECT_EQ(walk(forest, q, -1), expected) << "kind " << kind << " query " << i;
            found += expected.size();
            // A first-hit walk reports one of them, or nothing when there is none.
            LeafSet first;
            const s32 r = forest.tree.queryGeometry(q.shape.get(), &first, collectLeaf, nullptr, true, -1);
            // Only the number of hits is checked, since which leaf comes first depends on the path
            // the walker takes.
            EXPECT_EQ(r, expected.empty() ? 0 : 1);
            EXPECT_EQ(first.hits.size(), expected.empty() ? 0u : 1u);
        }
    }
    // Guards against an empty success: if no query hit anything, all the comparisons above would
    // pass without proving much.
    EXPECT_GT(found, 0u);
}

TEST(DynamicBVHProperty, ThreadsOnTheirOwnAndOnTheSharedSlotGiveTheSerialResults) {
    Forest forest;
    std::mt19937 rng(99);
    std::vector<QueryShape> queries;
    std::vector<std::vector<int>> serial;
    // Seventy queries give ten of each kind. The expected lists come from the scan, before any
    // thread starts, and are only read afterwards.
    for (int i = 0; i < 70; ++i) {
        queries.push_back(randomShape(rng, i % kShapeKinds));
        serial.push_back(scan(forest, queries.back()));
    }
    constexpr int kRegistered = 8;
    constexpr int kShared = 2;
    // Each thread writes only its own element, so no lock is needed, and the results are judged on
    // the main thread.
    std::vector<int> mismatches(kRegistered + kShared, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kRegistered + kShared; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run; the
        // rest is captured by reference and outlives them through the join below.
        threads.emplace_back([&, t] {
            // Threads past the eighth are nobody's workers: they share slot 40.
            setThreadWorkSlot(t < kRegistered ? t + 1 : kNoThreadWorkSlot);
            // Six rounds over the 70 queries make 420 walks per thread, which gives the walks
            // plenty of chances to overlap in time.
            for (int round = 0; round < 6; ++round)
                for (size_t i = 0; i < queries.size(); ++i)
                    mismatches[t] += walk(forest, queries[i], -1) != serial[i] ? 1 : 0;
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kRegistered + kShared; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

} // namespace
