/*
 * Checks how a tree query walks its leaves: which ones it offers to the callback, in what order,
 * and how their integer results become the return value. Leaves are inserted with a pointer to an
 * int and the callbacks return that int, so the number a query gives back tells which leaves were
 * reached. Later tests cover queries started from inside a callback and the traversal stacks
 * behind the walk, which belong to work slots rather than to a tree. The tests that inspect those
 * stacks choose a slot or free the stacks first.
 */
#include "engine/geometry/collision_work_slot.h"
#include "engine/geometry/dynamic_bvh.h"

#include "engine/core/system/thread_work_slot.h"
#include "engine/geometry/tests/dynamic_bvh_checks.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Node = cDynamicBVHCollision::Node;

// What the callbacks saw; each leaf's user pointer is its entry in `values`.
struct Visits {
    std::vector<int*> users;
    std::vector<DvGeometry*> shapes;
    std::vector<u32> types;
    std::vector<AabbRecord> boxes; // each box shape's record (other shapes' records are shorter)
    void* argument = nullptr;
};

// The returned int is what the query combines or stops on, so a test can change a leaf's answer by
// writing to its int, without touching the tree. Only the latest visit's argument is kept.
s32 recordVisit(void* context, DvGeometry* shape, void* user, void* argument) {
    auto* visits = static_cast<Visits*>(context);
    visits->users.push_back(static_cast<int*>(user));
    visits->shapes.push_back(shape);
    visits->types.push_back(shape->mType);
    // The record is copied during the call, so the test needs nothing from the shape once the
    // callback has returned. Other shapes add no entry, so `boxes` lines up with `shapes` only
    // while every visit is an AABB.
    if (shape->mType == GeomType::AABB)
        visits->boxes.push_back(*static_cast<const AabbRecord*>(shape->shapeData()));
    visits->argument = argument;
    return *static_cast<int*>(user);
}

// Restores the calling thread's work slot.
class ScopedWorkSlot {
public:
    // The destructor also runs when a failed ASSERT leaves a test early, so a changed slot does
    // not carry over into the next test on this thread.
    explicit ScopedWorkSlot(s32 slot) : mSaved(threadWorkSlot()) { setThreadWorkSlot(slot); }
    ~ScopedWorkSlot() { setThreadWorkSlot(mSaved); }
    ScopedWorkSlot(const ScopedWorkSlot&) = delete;
    ScopedWorkSlot& operator=(const ScopedWorkSlot&) = delete;

private:
    s32 mSaved;
};

DvGeomSphere sphereAt(f32 x, f32 y, f32 z, f32 r) {
    DvGeomSphere s;
    s.mSphere = {Float3{x, y, z}, r};
    return s;
}

TEST(DynamicBVHQuery, AnEmptyTreeOrAShapeWithoutAWalkerCallsNothing) {
    cDynamicBVHCollision empty;
    Visits visits;
    DvGeomSphere sphere = sphereAt(0, 0, 0, 100);
    EXPECT_EQ(empty.queryGeometry(&sphere, &visits, recordVisit, nullptr, false, -1), 0);

    cDynamicBVHCollision tree;
    int one = 1;
    tree.insertLeaf(bvhBox(-1, -1, -1, 1, 1, 1), &one);
    // All four shapes overlap the leaf around the origin, so a result of 0 cannot come from a
    // geometric miss.
    DvGeomPlane plane;
    plane.mPlane = {Float3{0, 1, 0}, 0};
    DvGeomCylinder cylinder;
    cylinder.mCylinder.p0 = {0, -5, 0, 0};
    cylinder.mCylinder.p1 = {0, 5, 0, 0};
    cylinder.mCylinder.r = 3;
    DvGeomTriangle triangle;
    triangle.mTriangle = {{-5, 0, -5, 0}, {5, 0, -5, 0}, {0, 0, 5, 0}};
    DvGeomLineSweptSphere swept;
    swept.mCapsule = {{0, 0, 0, 0}, {0, 0, 0, 0}, 5};
    for (DvGeometry* shape : std::initializer_list<DvGeometry*>{&plane, &cylinder, &triangle, &swept}) {
        EXPECT_EQ(tree.queryGeometry(shape, &visits, recordVisit, nullptr, false, -1), 0) << shape->mType;
        EXPECT_EQ(tree.queryGeometry(shape, &visits, recordVisit, nullptr, true, -1), 0) << shape->mType;
    }
    // One record collects every query above, so this covers the empty tree and both modes of all
    // four shapes.
    EXPECT_TRUE(visits.users.empty());
}

TEST(DynamicBVHQuery, FirstHitOffersChild1FirstAndReturnsItsValue) {
    cDynamicBVHCollision tree;
    int first = 5;
    int second = 9;
    tree.insertLeaf(bvhBox(0, 0, 0, 2, 2, 2), &first);
    tree.insertLeaf(bvhBox(1, 1, 1, 3, 3, 3), &second);
    // The probe spans 1.4 to 1.6 on each axis, inside both boxes, so only the order of the walk
    // decides which leaf answers.
    DvGeomSphere probe = sphereAt(1.5f, 1.5f, 1.5f, 0.1f);
    Visits visits;
    int argument = 0;
    EXPECT_EQ(tree.queryGeometry(&probe, &visits, recordVisit, &argument, true, -1), 9);
    ASSERT_EQ(visits.users.size(), 1u);
    EXPECT_EQ(visits.users[0], &second);
    EXPECT_EQ(visits.shapes[0], &probe);
    EXPECT_EQ(visits.argument, &argument);

    // A zero result does not stop a first-hit walk.
    second = 0;
    visits = {};
    EXPECT_EQ(tree.queryGeometry(&probe, &visits, recordVisit, nullptr, true, -1), 5);
    EXPECT_EQ(visits.users.size(), 2u);
}

TEST(DynamicBVHQuery, AllHitsOrsTheResultsOfEveryLeafReached) {
    cDynamicBVHCollision tree;
    // Each leaf has a bit of its own: 1 | 2 gives 3, and reaching the distant leaf would turn that
    // into 7.
    int one = 1;
    int two = 2;
    int four = 4;
    tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), &one);
    tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), &two);
    tree.insertLeaf(bvhBox(50, 50, 50, 51, 51, 51), &four);
    DvGeomSphere probe = sphereAt(0.5f, 0.5f, 0.5f, 1.0f);
    Visits visits;
    EXPECT_EQ(tree.queryGeometry(&probe, &visits, recordVisit, nullptr, false, -1), 3);
    EXPECT_EQ(visits.users.size(), 2u);
}

TEST(DynamicBVHQuery, AnAABBQueryReportsTouchingLeavesWithAShapeOfItsOwn) {
    cDynamicBVHCollision tree;
    int faceTouch = 1;
    int apart = 2;
    tree.insertLeaf(bvhBox(1, 0, 0, 2, 1, 1), &faceTouch);
    tree.insertLeaf(bvhBox(1.001f, 5, 0, 2, 6, 1), &apart);
    DvGeomAABB query;
    // The query box ends at x = 1, exactly where the first leaf begins, so a shared face counts as
    // a hit. The second leaf is separated in both x and y.
    query.mAABB = {{0, 0, 0, 9}, {1, 1, 1, 9}};
    Visits visits;
    EXPECT_EQ(tree.queryGeometry(&query, &visits, recordVisit, nullptr, false, -1), 1);
    ASSERT_EQ(visits.shapes.size(), 1u);
    ASSERT_NE(visits.shapes[0], &query);
    EXPECT_EQ(visits.types[0], GeomType::AABB);
    EXPECT_TRUE(boxEquals(visits.boxes[0], bvhBox(0, 0, 0, 1, 1, 1)));
}

// Only the sign of the extent matters, with zero taken as upwards. From y = -10 an extent of 1
// would end at -9, yet the box at 0 is hit. A start exactly on the far face still counts.
TEST(DynamicBVHQuery, AVerticalRayCountsAsUnboundedInItsDirection) {
    struct Case {
        const char* name;
        f32 y;
        f32 extent;
        bool hit;
    };
    // The box spans y 0 to 1.
    const Case cases[] = {
        {"up from below", -10.0f, 1.0f, true},   {"up from above", 2.0f, 1.0f, false},
        {"zero from below", -1.0f, 0.0f, true},  {"zero from above", 2.0f, 0.0f, false},
        {"down from above", 20.0f, -1.0f, true}, {"down from below", -1.0f, -1.0f, false},
        {"up from the top", 1.0f, 1.0f, true},   {"down from the bottom", 0.0f, -1.0f, true},
    };
    cDynamicBVHCollision tree;
    int one = 1;
    tree.insertLeaf(bvhBox(-1, 0, -1, 1, 1, 1), &one);
    for (const Case& c : cases) {
        DvGeomRayY ray;
        ray.mRayY = {{0.5f, c.y, -0.5f, 0}, c.extent};
        Visits visits;
        EXPECT_EQ(tree.queryGeometry(&ray, &visits, recordVisit, nullptr, false, -1), c.hit ? 1 : 0)
            << c.name;
        EXPECT_EQ(isHitRayYAABB(ray.mRayY, bvhBox(-1, 0, -1, 1, 1, 1)), c.hit) << c.name;
    }
    // Outside the XZ rectangle nothing is reported, whatever the direction.
    DvGeomRayY outside;
    outside.mRayY = {{1.5f, -10, 0, 0}, 1};
    EXPECT_FALSE(isHitRayYAABB(outside.mRayY, bvhBox(-1, 0, -1, 1, 1, 1)));
}

// A callback that starts a query of its own on the same tree, down to `depth` levels.
struct Nesting {
    const cDynamicBVHCollision* tree;
    int depth;
    int deepest = 0;
    // Indexed by the level of the callback that started the query. Slots 1 to depth - 1 are used,
    // so a depth above 4 would write past the end.
    int innerResults[4] = {};
    int visits = 0;
};

// The level travels as an integer inside the argument pointer, and each nested query passes on its
// own level plus one. The outermost call must start at 1.
s32 nestedVisit(void* context, DvGeometry* shape, void* user, void* argument) {
    auto* n = static_cast<Nesting*>(context);
    const int level = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    n->deepest = std::max(n->deepest, level);
    ++n->visits;
    if (level < n->depth) {
        DvGeomSphere probe = sphereAt(0.5f, 0.5f, 0.5f, 100);
        // Results are ORed over all callbacks of a level, so a final 0 means that every one of
        // those queries gave 0.
        n->innerResults[level] |= n->tree->queryGeometry(
            &probe, n, nestedVisit, reinterpret_cast<void*>(intptr_t{level + 1}), false, -1);
    }
    (void)shape;
    return *static_cast<int*>(user);
}

TEST(DynamicBVHQuery, ACallbackMayQueryTwoLevelsDeeperAndTheOuterWalkGoesOn) {
    cDynamicBVHCollision tree;
    int values[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i)
        tree.insertLeaf(bvhBox(3.0f * i, 0, 0, 3.0f * i + 1, 1, 1), &values[i]);
    // A depth of 4 lets level-3 callbacks try a fourth level, which is refused: it visits nothing,
    // returns 0 and logs a message.
    Nesting n{&tree, 4};
    DvGeomSphere probe = sphereAt(0, 0, 0, 100);
    LogCapture log;
    EXPECT_EQ(tree.queryGeometry(&probe, &n, nestedVisit, reinterpret_cast<void*>(intptr_t{1}), false, -1),
              7);
    EXPECT_EQ(n.deepest, 3);
    // Levels 1 to 3: 3 + 9 + 27 visits; every level-3 callback's query (a fourth level) gives 0.
    EXPECT_EQ(n.visits, 3 + 9 + 27);
    EXPECT_EQ(n.innerResults[1], 7);
    EXPECT_EQ(n.innerResults[2], 7);
    EXPECT_EQ(n.innerResults[3], 0);
    EXPECT_EQ(log.count("nested 4 deep"), 27u);
    // Nothing was left nested: the next top-level query runs at level 0 again.
    Visits visits;
    EXPECT_EQ(tree.queryGeometry(&probe, &visits, recordVisit, nullptr, false, -1), 7);
}

TEST(DynamicBVHQuery, QueriesWorkBeforeAnyoneCreatedTheStacks) {
    // An earlier test in the same process may have created the stacks, so they are freed to get a
    // known start.
    freeQueryStacks();
    ASSERT_FALSE(queryStacksExist());
    cDynamicBVHCollision tree;
    int one = 1;
    tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), &one);
    DvGeomSphere probe = sphereAt(0, 0, 0, 1);
    Visits visits;
    EXPECT_EQ(tree.queryGeometry(&probe, &visits, recordVisit, nullptr, false, -1), 1);
    EXPECT_TRUE(queryStacksExist());
}

TEST(DynamicBVHQuery, StacksGrowToTwiceTheCapacityPlusTwoAndResetGivesTheStorageBack) {
    cDynamicBVHCollision tree;
    // All values are 1, so the ORed result is 1 however many leaves are reached; the visit count
    // is what proves that all 64 were.
    std::vector<int> values(64, 1);
    for (int i = 0; i < 64; ++i)
        tree.insertLeaf(bvhBox(0, 0, 0, 1, 1, 1), &values[i]); // equal boxes: a deep left spine
    ScopedWorkSlot slot(5);
    DvGeomSphere probe = sphereAt(0, 0, 0, 1);
    Visits visits;
    EXPECT_EQ(tree.queryGeometry(&probe, &visits, recordVisit, nullptr, false, -1), 1);
    EXPECT_EQ(visits.users.size(), 64u);
    const u32 capacity = queryStackCapacity(0, 5);
    bool fits = false;
    // Starting from nothing, the growth rule gives 2, 6, 14, 30, 62 and so on; the capacity must
    // be one of these.
    for (u32 c = 2; c <= 1024; c = 2 * c + 2)
        fits = fits || c == capacity;
    EXPECT_TRUE(fits) << capacity;
    EXPECT_GE(capacity, 2u);
    // Slot 6 stays empty while slot 5 grows, as each slot has storage of its own.
    EXPECT_EQ(queryStackCapacity(0, 6), 0u);
    // Reset drops the storage but keeps the stacks themselves, unlike freeQueryStacks(), after
    // which they no longer exist. The next query simply grows them again.
    resetQueryStacks();
    EXPECT_EQ(queryStackCapacity(0, 5), 0u);
    EXPECT_TRUE(queryStacksExist());
    // The trees' work-buffer release is the same give-back, safe again on empty stacks.
    EXPECT_EQ(tree.queryGeometry(&probe, &visits, recordVisit, nullptr, false, -1), 1);
    ASSERT_GT(queryStackCapacity(0, 5), 0u);
    cDynamicBVHCollision::releaseWorkBuffers();
    EXPECT_EQ(queryStackCapacity(0, 5), 0u);
    cDynamicBVHCollision::releaseWorkBuffers();
    EXPECT_EQ(queryStackCapacity(0, 5), 0u);
    EXPECT_TRUE(queryStacksExist());
}

TEST(CollisionWorkSlot, TheThreadsSlotOrTheSharedOne) {
    // The in-range slots tried here map to themselves; no slot, 55 and a negative number all fall
    // back to the shared index 40.
    const struct {
        s32 set;
        u32 expected;
    } cases[] = {{0, 0},   {7, 7},   {15, 15}, {16, 16}, {23, 23}, {kNoThreadWorkSlot, 40},
                 {40, 40}, {55, 40}, {-9, 40}};
    for (const auto& c : cases) {
        ScopedWorkSlot slot(c.set);
        EXPECT_EQ(getCollisionThreadIndex(), c.expected) << c.set;
    }
    u32 other = 0;
    // The slot belongs to the thread, so a new thread that never set one gets the shared index.
    // The join makes it safe to read `other`.
    std::thread([&] { other = getCollisionThreadIndex(); }).join();
    EXPECT_EQ(other, 40u);
}

} // namespace
