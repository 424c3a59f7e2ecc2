/*
 * Runs shape queries against the tree. The shape's kind and the hit mode select a walker, which
 * builds the matching node box test and hands it to one shared depth-first walk that calls the
 * callback at the leaves it reaches. The walk keeps pending nodes on an explicit stack picked by
 * work slot and nesting depth, so a callback can start another query without disturbing the one in
 * progress. All stacks sit in one block, created under a mutex and published through an atomic
 * pointer that queries read without locking. Stack storage grows on demand and survives from query
 * to query until it is reset or freed.
 */
#include "engine/geometry/box_overlaps.h"
#include "engine/geometry/collision_work_slot.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/geometry_overlaps.h"

#include "engine/core/memory/allocator.h"
#include "port/sys/log.h"

#include <atomic>
#include <mutex>
#include <new>

namespace {

using Node = cDynamicBVHCollision::Node;

// One outer query plus two nested inside its callbacks; walk refuses a further level.
constexpr u32 kQueryLevels = 3;
constexpr u32 kQueryStackCount = kQueryLevels * kCollisionWorkSlotCount;

// A growable stack of nodes; its storage comes from the COLLISION allocator and is kept between
// queries, so a warmed-up slot does not allocate.
class QueryStack {
public:
    QueryStack() = default;
    virtual ~QueryStack() { release(); }
    // Copying is barred because two stacks would own, and free, the same storage.
    QueryStack(const QueryStack&) = delete;
    QueryStack& operator=(const QueryStack&) = delete;

    // Leaves a valid empty stack with capacity 0, so the next push simply allocates again and a
    // repeated call does nothing.
    virtual void release() {
        if (mpStorage != nullptr)
            allocatorTableEntry(kMemCollision)->free(mpStorage);
        mpStorage = nullptr;
        mCount = mCapacity = 0;
    }

    // False when the storage cannot grow.
    bool push(const Node* node) {
        // The + 2 gets a stack off capacity 0, which doubling alone would never do: capacities run
        // 0, 2, 6, 14, 30. When growth fails, the existing entries stay intact.
        if (mCount == mCapacity && !grow(2 * mCapacity + 2))
            return false;
        mpStorage[mCount++] = node;
        return true;
    }
    // No check for an empty stack: mCount is unsigned and would wrap, so callers test empty()
    // first.
    const Node* pop() { return mpStorage[--mCount]; }
    bool empty() const { return mCount == 0; }
    void reset() { mCount = 0; }
    u32 capacity() const { return mCapacity; }

private:
    // The new block is taken before the old one is freed, so a failed allocation leaves the stack
    // as it was.
    bool grow(u32 capacity) {
        auto* storage = static_cast<const Node**>(
            allocatorTableEntry(kMemCollision)->allocate(capacity * static_cast<u32>(sizeof(Node*)), 16));
        if (storage == nullptr)
            return false;
        for (u32 i = 0; i < mCount; ++i)
            storage[i] = mpStorage[i];
        if (mpStorage != nullptr)
            allocatorTableEntry(kMemCollision)->free(mpStorage);
        mpStorage = storage;
        mCapacity = capacity;
        return true;
    }

    u32 mCount = 0;
    u32 mCapacity = 0;
    const Node** mpStorage = nullptr;
};

// The stacks of (level, slot) at level x 41 + slot, in one COLLISION block; null until first use.
std::atomic<QueryStack*> gQueryStacks{nullptr};
// The nesting depth of each slot; a slot's own thread (or the holder of the shared slot's lock)
// alone touches its counter.
s32 gQueryDepth[kCollisionWorkSlotCount];
// Guards creating and freeing the stacks.
std::mutex gQueryStacksLock;
// The load outside the lock keeps the usual path free of the mutex. The result is still null if
// creation failed, and a later query then tries again.
QueryStack* queryStacks() {
    QueryStack* stacks = gQueryStacks.load(std::memory_order_acquire);
    if (stacks == nullptr) {
        initQueryStacks();
        stacks = gQueryStacks.load(std::memory_order_acquire);
    }
    return stacks;
}

// One body for every walker; `Test` is the node box test of the shape's kind.
template <bool kFirstHit, class Test>
s32 walk(const Node* root, const Test& test, DvGeometry* shape, void* context,
         DynamicBVHQueryCallback callback, void* argument, s32 slot) {
    // An empty tree or a missed root box ends here, before any slot, stack or lock is touched.
    if (root == nullptr || !test(root->mAABB))
        return 0;
    // Any slot outside the valid range, not only -1, falls back to the calling thread's.
    const u32 s = slot >= 0 && slot < static_cast<s32>(kCollisionWorkSlotCount) ? static_cast<u32>(slot)
                                                                                : getCollisionThreadIndex();
    QueryStack* stacks = queryStacks();
    if (stacks == nullptr) {
        PORT_LOG_ERROR("collision", "no memory for the query stacks; query skipped");
        return 0;
    }
    // Must precede the read of the depth counter: several threads can use the shared slot, and its
    // counter and stacks are guarded by this lock for the whole walk.
    SharedCollisionSlotGuard guard(s == kSharedCollisionWorkSlot);
    const s32 level = gQueryDepth[s];
    if (level >= static_cast<s32>(kQueryLevels)) {
        PORT_LOG_ERROR("collision", "query nested %d deep on slot %u; query skipped", level + 1, s);
        return 0;
    }
    // Raised before any callback runs, so a query started from one gets the next level's stack.
    // With 41 slots, slot 5 uses stack 5 for the outer query, 46 for the first nested one and 87
    // for the second.
    ++gQueryDepth[s];
    QueryStack& stack = stacks[static_cast<u32>(level) * kCollisionWorkSlotCount + s];
    stack.reset();
    s32 result = 0;
    // The root's box has already passed, and children are tested before they are pushed, so every
    // node on the stack is known to pass and a popped leaf needs no further test.
    bool complete = stack.push(root);
    while (complete && !stack.empty()) {
        const Node* node = stack.pop();
        if (node->isLeaf()) {
            const s32 r = callback(context, shape, node->userData(), argument);
            // In first-hit mode every earlier result was 0, so the OR yields exactly the value
            // that stopped the walk.
            result |= r;
            if (kFirstHit && r != 0)
                break;
            continue;
        }
        if (test(node->mpChild[0]->mAABB))
            complete = stack.push(node->mpChild[0]);
        // Pushed last, so child 1's subtree is visited before child 0's. A failed push of child 0
        // skips this test, keeping the failure in `complete`.
        if (complete && test(node->mpChild[1]->mAABB))
            complete = stack.push(node->mpChild[1]);
    }
    // Results gathered before the failure are still returned; the leaves not yet reached are
    // simply missing from them.
    if (!complete)
        PORT_LOG_ERROR("collision", "no memory for a query stack on slot %u; query cut short", s);
    stack.reset();
    // Every path that raised the counter comes through here, including the first-hit break. An
    // early return added to the loop would cost the slot one nesting level for good.
    --gQueryDepth[s];
    return result;
}

// An unchecked cast: Record has to match the shape's kind, which the switch in queryGeometry
// ensures by pairing each kind with its walker.
template <class Record> const Record& recordOf(const DvGeometry* shape) {
    return *static_cast<const Record*>(shape->shapeData());
}

// The walkers by query kind, each in its first-hit and all-hits form; they differ only in the
// node box test, which the walk calls directly.
using Walker = s32 (*)(const Node* root, DvGeometry* shape, void* context, DynamicBVHQueryCallback callback,
                       void* argument, s32 slot);

// The record is referenced, not copied, and read again at each node, so a callback that alters the
// shape changes the rest of the walk. The same holds for the other walkers except the AABB one.
template <bool kFirstHit>
s32 querySegment(const Node* root, DvGeometry* shape, void* context, DynamicBVHQueryCallback callback,
                 void* argument, s32 slot) {
    const SegmentRecord& segment = recordOf<SegmentRecord>(shape);
    return walk<kFirstHit>(
        root, [&](const BVHBox& box) { return isHitAABBSegment(box, segment, nullptr); }, shape, context,
        callback, argument, slot);
}

template <bool kFirstHit>
s32 queryRay(const Node* root, DvGeometry* shape, void* context, DynamicBVHQueryCallback callback,
             void* argument, s32 slot) {
    const RayRecord& ray = recordOf<RayRecord>(shape);
    return walk<kFirstHit>(
        root, [&](const BVHBox& box) { return isHitAABBRay(box, ray, nullptr); }, shape, context, callback,
        argument, slot);
}

template <bool kFirstHit>
s32 querySphere(const Node* root, DvGeometry* shape, void* context, DynamicBVHQueryCallback callback,
                void* argument, s32 slot) {
    const SphereRecord& sphere = recordOf<SphereRecord>(shape);
    return walk<kFirstHit>(
        root, [&](const BVHBox& box) { return isHitAABBSphere(box, sphere); }, shape, context, callback,
        argument, slot);
}

template <bool kFirstHit>
s32 queryCapsule(const Node* root, DvGeometry* shape, void* context, DynamicBVHQueryCallback callback,
                 void* argument, s32 slot) {
    const CapsuleRecord& capsule = recordOf<CapsuleRecord>(shape);
    return walk<kFirstHit>(
        root, [&](const BVHBox& box) { return isHitCapsuleAABB(capsule, box); }, shape, context, callback,
        argument, slot);
}

template <bool kFirstHit>
s32 queryAABB(const Node* root, DvGeometry* shape, void* context, DynamicBVHQueryCallback callback,
              void* argument, s32 slot) {
    // The walk carries a shape of its own with the caller's corners, fourth components 0.
    DvGeomAABB query;
    // Callbacks receive this local copy, not the caller's shape. It dies when the query returns,
    // so a callback must not keep the pointer.
    query.mAABB = recordOf<AabbRecord>(shape);
    query.mAABB.minpos.w = query.mAABB.maxpos.w = 0.0f;
    const AabbRecord& queryBox = query.mAABB;
    return walk<kFirstHit>(
        root, [&](const BVHBox& box) { return isHitAABBAABB(queryBox, box); }, &query, context, callback,
        argument, slot);
}

template <bool kFirstHit>
s32 queryOBB(const Node* root, DvGeometry* shape, void* context, DynamicBVHQueryCallback callback,
             void* argument, s32 slot) {
    const ObbRecord& obb = recordOf<ObbRecord>(shape);
    return walk<kFirstHit>(
        root, [&](const BVHBox& box) { return isHitOBBAABB(obb, box); }, shape, context, callback, argument,
        slot);
}

template <bool kFirstHit>
s32 queryRayY(const Node* root, DvGeometry* shape, void* context, DynamicBVHQueryCallback callback,
              void* argument, s32 slot) {
    const RayYRecord& ray = recordOf<RayYRecord>(shape);
    return walk<kFirstHit>(
        root, [&](const BVHBox& box) { return isHitRayYAABB(ray, box); }, shape, context, callback, argument,
        slot);
}

constexpr Walker queryFirstSegment = &querySegment<true>;
constexpr Walker queryAllSegment = &querySegment<false>;
constexpr Walker queryFirstRay = &queryRay<true>;
constexpr Walker queryAllRay = &queryRay<false>;
constexpr Walker queryFirstSphere = &querySphere<true>;
constexpr Walker queryAllSphere = &querySphere<false>;
constexpr Walker queryFirstCapsule = &queryCapsule<true>;
constexpr Walker queryAllCapsule = &queryCapsule<false>;
constexpr Walker queryFirstAABB = &queryAABB<true>;
constexpr Walker queryAllAABB = &queryAABB<false>;
constexpr Walker queryFirstOBB = &queryOBB<true>;
constexpr Walker queryAllOBB = &queryOBB<false>;
constexpr Walker queryFirstRayY = &queryRayY<true>;
constexpr Walker queryAllRayY = &queryRayY<false>;

} // namespace

bool isHitRayYAABB(const RayYRecord& ray, const AabbRecord& box) {
    if (ray.from.x < box.minpos.x || ray.from.x > box.maxpos.x || ray.from.z < box.minpos.z ||
        ray.from.z > box.maxpos.z)
        return false;
    // Only the sign of the extent matters. For a box spanning y 0 to 10 and a ray from y 12,
    // extent 1 misses (12 > 10) while extent -1 hits (12 >= 0). Extent 0 counts as upwards.
    return ray.dir >= 0.0f ? ray.from.y <= box.maxpos.y : ray.from.y >= box.minpos.y;
}

s32 cDynamicBVHCollision::queryGeometry(DvGeometry* shape, void* context, DynamicBVHQueryCallback callback,
                                        void* argument, bool firstHit, s32 slot) const {
    if (shape == nullptr || callback == nullptr)
        return 0;
    Walker walker = nullptr;
    // The kind also decides which record type the walker reads from the shape, so a new kind needs
    // its own case and walker here.
    switch (shape->mType) {
    case GeomType::LineSegment:
        walker = firstHit ? queryFirstSegment : queryAllSegment;
        break;
    case GeomType::Ray:
        walker = firstHit ? queryFirstRay : queryAllRay;
        break;
    case GeomType::Sphere:
        walker = firstHit ? queryFirstSphere : queryAllSphere;
        break;
    case GeomType::Capsule:
        walker = firstHit ? queryFirstCapsule : queryAllCapsule;
        break;
    case GeomType::AABB:
        walker = firstHit ? queryFirstAABB : queryAllAABB;
        break;
    case GeomType::OBB:
        walker = firstHit ? queryFirstOBB : queryAllOBB;
        break;
    case GeomType::RayY:
        walker = firstHit ? queryFirstRayY : queryAllRayY;
        break;
    default:
        return 0;
    }
    return walker(mpRoot, shape, context, callback, argument, slot);
}

void initQueryStacks() {
    std::lock_guard<std::mutex> lock(gQueryStacksLock);
    // Checked again under the lock, since two threads may both have seen null; the second must not
    // build another block. The mutex already orders this read, so relaxed is enough.
    if (gQueryStacks.load(std::memory_order_relaxed) != nullptr)
        return;
    void* block = allocatorTableEntry(kMemCollision)
                      ->allocate(static_cast<u32>(sizeof(QueryStack) * kQueryStackCount), 16);
    if (block == nullptr)
        return;
    auto* stacks = static_cast<QueryStack*>(block);
    for (u32 i = 0; i < kQueryStackCount; ++i)
        new (&stacks[i]) QueryStack;
    for (s32& depth : gQueryDepth)
        depth = 0;
    // Stored last: the release pairs with the acquire loads, so a thread that sees the pointer
    // also sees constructed stacks and zeroed depths.
    gQueryStacks.store(stacks, std::memory_order_release);
}

// Frees only each stack's node storage. The block and the published pointer stay, so the next
// query grows its stack again from 0.
void resetQueryStacks() {
    std::lock_guard<std::mutex> lock(gQueryStacksLock);
    QueryStack* stacks = gQueryStacks.load(std::memory_order_relaxed);
    if (stacks == nullptr)
        return;
    for (u32 i = 0; i < kQueryStackCount; ++i)
        stacks[i].release();
}

void cDynamicBVHCollision::releaseWorkBuffers() {
    resetQueryStacks();
}

void freeQueryStacks() {
    std::lock_guard<std::mutex> lock(gQueryStacksLock);
    QueryStack* stacks = gQueryStacks.load(std::memory_order_relaxed);
    if (stacks == nullptr)
        return;
    // Unpublished before destruction, so later loads find null; a query after this would create a
    // fresh set.
    gQueryStacks.store(nullptr, std::memory_order_release);
    // The stacks were built by placement new, so their destructors are called by hand, returning
    // each storage before the block that holds them.
    for (u32 i = 0; i < kQueryStackCount; ++i)
        stacks[i].~QueryStack();
    allocatorTableEntry(kMemCollision)->free(stacks);
}

bool queryStacksExist() {
    return gQueryStacks.load(std::memory_order_acquire) != nullptr;
}

u32 queryStackCapacity(u32 level, u32 slot) {
    QueryStack* stacks = gQueryStacks.load(std::memory_order_acquire);
    if (stacks == nullptr || level >= kQueryLevels || slot >= kCollisionWorkSlotCount)
        return 0;
    return stacks[level * kCollisionWorkSlotCount + slot].capacity();
}
