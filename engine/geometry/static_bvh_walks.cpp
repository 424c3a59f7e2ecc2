// The box-only walks over a static tree and the dispatch that picks one for a layout and a shape.
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/static_bvh.h"

#include <cmath>
#include <cstring>

namespace {

// Each mask keeps one bit per byte of the child flags: bit i of byte i for an inner child, bit i +
// 4 of byte i for a leaf.
constexpr u32 kQuadInnerMask = 0x08040201u;
constexpr u32 kQuadLeafMask = 0x80402010u;
// Depth limit of the recursive walk; a subtree below it adds nothing to the result.
constexpr u32 kRecursionLevels = 128;

// The comparisons are inclusive, so boxes that only share a face, edge or corner overlap.
bool boxOverlap(const AabbRecord& a, const AabbRecord& q) {
    return a.minpos.x <= q.maxpos.x && q.minpos.x <= a.maxpos.x && a.minpos.y <= q.maxpos.y &&
           q.minpos.y <= a.maxpos.y && a.minpos.z <= q.maxpos.z && q.minpos.z <= a.maxpos.z;
}

// Gathers the bounds of child i from the per-axis arrays, for tests that take a single box.
AabbRecord laneBox(const QuadBvhNode& n, u32 i) {
    return {{n.mMinX[i], n.mMinY[i], n.mMinZ[i], 0.0f}, {n.mMaxX[i], n.mMaxY[i], n.mMaxZ[i], 0.0f}};
}

// ---- four-wide child tests: a mask of all ones per touched lane ----

struct QuadBoxTest {
    // The query box repeated in all four lanes. It is held by reference, so the shape behind it
    // must live until the walk returns.
    const Aabb4Record& q;
    // All four lanes are tested, used or not; the walks look at the child flags before they act on
    // a hit.
    void operator()(const QuadBvhNode& n, u32 hit[4]) const {
        for (u32 i = 0; i < 4; ++i) {
            const bool touch = n.mMinX[i] <= q.maxX[i] && q.minX[i] <= n.mMaxX[i] &&
                               n.mMinY[i] <= q.maxY[i] && q.minY[i] <= n.mMaxY[i] &&
                               n.mMinZ[i] <= q.maxZ[i] && q.minZ[i] <= n.mMaxZ[i];
            hit[i] = touch ? ~0u : 0u;
        }
    }
};

// Separating axes of a segment against each lane box; midpoint and half vector made once.
struct QuadSegmentTest {
    f32 m0[3];
    f32 d[3];
    // The absolute half vector, padded a little. It serves only the cross product axes, where a
    // segment nearly parallel to a box axis makes both sides almost zero and rounding could
    // otherwise reject a touching box.
    f32 a[3];
    explicit QuadSegmentTest(const SegmentRecord& s) {
        const f32 p0[3] = {s.p0.x, s.p0.y, s.p0.z};
        const f32 p1[3] = {s.p1.x, s.p1.y, s.p1.z};
        for (u32 k = 0; k < 3; ++k) {
            m0[k] = (p0[k] + p1[k]) * 0.5f;
            d[k] = p1[k] - m0[k];
            a[k] = std::fabs(d[k]) + 1.1920929e-7f;
        }
    }
    void operator()(const QuadBvhNode& n, u32 hit[4]) const {
        for (u32 i = 0; i < 4; ++i) {
            const f32 cx = (n.mMinX[i] + n.mMaxX[i]) * 0.5f, cy = (n.mMinY[i] + n.mMaxY[i]) * 0.5f,
                      cz = (n.mMinZ[i] + n.mMaxZ[i]) * 0.5f;
            const f32 ex = n.mMaxX[i] - cx, ey = n.mMaxY[i] - cy, ez = n.mMaxZ[i] - cz;
            const f32 mx = m0[0] - cx, my = m0[1] - cy, mz = m0[2] - cz;
            // Three box axes come first, then the three cross products of those axes with the
            // segment. For a box of half size 1 at the origin and a segment from (3,0,0) to
            // (0,3,0), m is (1.5,1.5,0) and d is (-1.5,1.5,0). The box axes pass with 1.5 <= 2.5,
            // but the last line compares 4.5 with about 3 and reports a miss.
            const bool touch = std::fabs(mx) <= ex + std::fabs(d[0]) &&
                               std::fabs(my) <= ey + std::fabs(d[1]) &&
                               std::fabs(mz) <= ez + std::fabs(d[2]) &&
                               std::fabs(my * d[2] - mz * d[1]) <= ey * a[2] + ez * a[1] &&
                               std::fabs(mz * d[0] - mx * d[2]) <= ex * a[2] + ez * a[0] &&
                               std::fabs(mx * d[1] - my * d[0]) <= ex * a[1] + ey * a[0];
            hit[i] = touch ? ~0u : 0u;
        }
    }
};

// The ray walks test only the children byte 0 flags.
struct QuadRayTest {
    const RayRecord& ray;
    void operator()(const QuadBvhNode& n, u32 hit[4]) const {
        // The shifted 0x11 covers bits i and i + 4, the node and primitive flags of lane i; for
        // lane 2 it is 0x44. A lane with neither flag skips the box test.
        for (u32 i = 0; i < 4; ++i)
            hit[i] =
                (n.mChildFlags & (0x11u << i)) != 0 && isHitAABBRay(laneBox(n, i), ray, nullptr) ? ~0u : 0u;
    }
};

struct QuadRayYTest {
    const RayYRecord& ray;
    void operator()(const QuadBvhNode& n, u32 hit[4]) const {
        for (u32 i = 0; i < 4; ++i)
            hit[i] = (n.mChildFlags & (0x11u << i)) != 0 && isHitRayYAABB(ray, laneBox(n, i)) ? ~0u : 0u;
    }
};

// A node is tested once, when it is pushed, and its lane results travel with it, so popping needs
// no further box test.
struct QuadEntry {
    const QuadBvhNode* node;
    u32 hit[4];
    u32 inner;
    u32 leaf;
};
// Shared by the pair and linked walks, whose node types differ; each walk casts the pointer back
// to its own type.
struct PairEntry {
    const void* node;
    u8 inner[2];
    u8 leaf[2];
    u8 hit[2];
};
// The stacks are handed out as TraversalStackEntry arrays and reinterpreted, so an entry type that
// grew larger would run past the end before the entry limit is reached.
static_assert(sizeof(QuadEntry) <= sizeof(TraversalStackEntry) &&
              sizeof(PairEntry) <= sizeof(TraversalStackEntry));

// One walk's hold on its slot's stacks: the shared slot's lock, then the level of the nesting
// counter. A third level gets no stack.
class WalkFrame {
public:
    // A slot out of range is replaced by the calling thread's own index. The guard is constructed
    // before the body runs, so the depth counter of the shared slot is read and raised under its
    // lock.
    explicit WalkFrame(u32 slot)
        : mSlot(slot < kCollisionWorkSlotCount ? slot : getCollisionThreadIndex()),
          mGuard(mSlot == kSharedCollisionWorkSlot) {
        s32& depth = traversalDepth(mSlot);
        if (depth < 0 || depth >= static_cast<s32>(kStaticTreeStackLevels))
            return;
        // A query started from inside a callback finds the depth already raised and gets the next
        // stack, leaving the outer walk's entries alone.
        mStack = traversalStacks(static_cast<u32>(depth), mSlot);
        if (mStack != nullptr)
            ++depth;
    }
    // The counter goes down only if this frame raised it. Members are destroyed after this body,
    // so the guard still holds the shared slot here.
    ~WalkFrame() {
        if (mStack != nullptr)
            --traversalDepth(mSlot);
    }
    // A copy would lower the depth counter a second time.
    WalkFrame(const WalkFrame&) = delete;
    WalkFrame& operator=(const WalkFrame&) = delete;

    template <class Entry> Entry* stack() const { return reinterpret_cast<Entry*>(mStack); }
    // When false, the walk must return without touching the stack; the stack walks then report 0,
    // the same as no hit.
    bool ready() const { return mStack != nullptr; }

private:
    // mSlot must stay declared before mGuard, because members are initialised in declaration order
    // and the guard's argument reads it.
    u32 mSlot;
    SharedCollisionSlotGuard mGuard;
    TraversalStackEntry* mStack = nullptr;
};

// Passed by reference through one recursion. visits is the number of nodes that may still be
// entered and is never given back; level is the current depth and drops again on return.
struct RecurseBudget {
    u32 visits;
    u32 level;
};

// Depth-first walk on the call stack, children in lane order 0 to 3. The result is the bitwise OR
// of the callback results. A null array, an index out of range, a spent budget or too deep a level
// gives 0 for that subtree only.
template <class Test>
s32 quadRecurse(const QuadBvhNode* nodes, u32 nodeCount, u32 index, const Test& test, bool any, void* context,
                TraversalCallback callback, void* user, RecurseBudget& budget) {
    if (nodes == nullptr || index >= nodeCount || budget.visits == 0 || budget.level >= kRecursionLevels)
        return 0;
    --budget.visits;
    const QuadBvhNode& n = nodes[index];
    u32 hit[4];
    test(n, hit);
    s32 result = 0;
    for (u32 i = 0; i < 4; ++i) {
        if (hit[i] == 0)
            continue;
        // The node flag is checked first, so a lane with both flags is followed as a node.
        if ((n.mChildFlags & QuadBvhNode::nodeBit(i)) != 0) {
            ++budget.level;
            result |= quadRecurse(nodes, nodeCount, n.mChild[i], test, any, context, callback, user, budget);
            --budget.level;
        } else if ((n.mChildFlags & QuadBvhNode::primitiveBit(i)) != 0) {
            // For a leaf lane mChild holds a primitive index, not a node index, so it is not
            // compared with nodeCount.
            result |= callback(context, user, static_cast<s32>(n.mChild[i]), nullptr);
        }
        // In the any mode the first nonzero result unwinds the whole recursion, since each caller
        // makes this same check.
        if (any && result != 0)
            return result;
    }
    return result;
}

// Walk with an explicit stack taken from the slot. Leaves of a popped node are reported at once,
// while its inner children wait on the stack, so the child pushed last is entered first. Callbacks
// therefore come in a different order than from quadRecurse.
template <class Test>
s32 quadStackWalk(const QuadBvhNode* nodes, u32 nodeCount, const Test& test, bool any, void* context,
                  TraversalCallback callback, void* user, u32 slot) {
    if (nodes == nullptr || nodeCount == 0)
        return 0;
    WalkFrame frame(slot);
    if (!frame.ready())
        return 0;
    QuadEntry* stack = frame.stack<QuadEntry>();
    __builtin_prefetch(nodes);
    u32 top = 0, pushes = 0;
    auto push = [&](const QuadBvhNode* n) {
        // Each node of a proper tree is pushed at most once, so nodeCount pushes suffice, and the
        // limit also ends a walk over links that form a loop.
        if (pushes >= nodeCount || top >= kStaticTreeStackEntries)
            return false;
        ++pushes;
        QuadEntry& e = stack[top++];
        e.node = n;
        test(*n, e.hit);
        e.inner = n->mChildFlags & kQuadInnerMask;
        e.leaf = n->mChildFlags & kQuadLeafMask;
        return true;
    };
    s32 result = 0;
    push(&nodes[0]);
    while (top != 0) {
        // Copied out because the pushes below can reuse the slot just popped.
        const QuadEntry e = stack[--top];
        for (u32 i = 0; i < 4; ++i) {
            if (e.hit[i] == 0)
                continue;
            const u32 child = e.node->mChild[i];
            if ((e.inner & QuadBvhNode::nodeBit(i)) != 0) {
                if (child >= nodeCount)
                    continue;
                if (top >= kStaticTreeStackEntries && pushes < nodeCount) {
                    // A full stack walks the child's subtree on the call stack instead.
                    RecurseBudget budget{nodeCount - pushes, 0};
                    result |=
                        quadRecurse(nodes, nodeCount, child, test, any, context, callback, user, budget);
                    pushes = nodeCount - budget.visits;
                    if (any && result != 0)
                        return result;
                    continue;
                }
                __builtin_prefetch(&nodes[child]);
                // With a full stack handled above, a push fails here only when the visit limit is
                // spent, so the walk ends with what it has.
                if (!push(&nodes[child]))
                    return result;
            } else if ((e.leaf & QuadBvhNode::primitiveBit(i)) != 0) {
                result |= callback(context, user, static_cast<s32>(child), nullptr);
                if (any && result != 0)
                    return result;
            }
        }
    }
    return result;
}

// ---- pair and linked layouts: one test of a box against the query ----

struct BoxTest {
    const AabbRecord& q;
    bool operator()(const AabbRecord& box) const { return boxOverlap(box, q); }
};
struct SegmentTest {
    const SegmentRecord& s;
    bool operator()(const AabbRecord& box) const { return isHitAABBSegment(box, s, nullptr); }
};
// Asks the shape itself, for a type with no box test of its own among these structs.
struct ShapeTest {
    DvGeometry* shape;
    bool operator()(const AabbRecord& box) const { return shape->isHit(box); }
};

// The same scheme as quadStackWalk for nodes with two children, each with its own box.
template <class Test>
s32 pairStackWalk(const PairBvhNode* nodes, u32 nodeCount, const Test& test, bool any, void* context,
                  TraversalCallback callback, void* user, u32 slot) {
    if (nodes == nullptr || nodeCount == 0)
        return 0;
    WalkFrame frame(slot);
    if (!frame.ready())
        return 0;
    PairEntry* stack = frame.stack<PairEntry>();
    u32 top = 0, pushes = 0;
    auto push = [&](const PairBvhNode* n) {
        if (pushes >= nodeCount || top >= kStaticTreeStackEntries)
            return false;
        ++pushes;
        PairEntry& e = stack[top++];
        e.node = n;
        for (u32 c = 0; c < 2; ++c) {
            // For mFlags 0x9, bit 0 makes child 0 a node and bit 3 makes child 1 a primitive. A
            // child with no flag is never tested and counts as a miss.
            e.inner[c] = (n->mFlags >> c) & 1u;
            e.leaf[c] = (n->mFlags >> (c + 2)) & 1u;
            e.hit[c] = (e.inner[c] | e.leaf[c]) != 0 && test(n->mBox[c]) ? 1 : 0;
        }
        return true;
    };
    s32 result = 0;
    push(&nodes[0]);
    while (top != 0) {
        const PairEntry e = stack[--top];
        const PairBvhNode* n = static_cast<const PairBvhNode*>(e.node);
        for (u32 c = 0; c < 2; ++c) {
            if (e.hit[c] == 0)
                continue;
            const u32 child = n->mChild[c];
            if (e.inner[c] != 0) {
                if (child >= nodeCount)
                    continue;
                __builtin_prefetch(&nodes[child]);
                // A refused push ends the walk and returns the results gathered so far.
                if (!push(&nodes[child]))
                    return result;
            } else if (e.leaf[c] != 0) {
                result |= callback(context, user, static_cast<s32>(child), nullptr);
                if (any && result != 0)
                    return result;
            }
        }
    }
    return result;
}

// Follows child pointers instead of indices. test decides which nodes are entered, while shape is
// asked about the single items; it is used only when itemBoxes is given.
template <class Test>
s32 linkedStackWalk(const cBVHCollision::OnlineNode* root, u32 nodeCount, const AabbRecord* itemBoxes,
                    u32 itemCount, const Test& test, DvGeometry* shape, bool any, void* context,
                    TraversalCallback callback, void* user, u32 slot) {
    using Node = cBVHCollision::OnlineNode;
    if (root == nullptr || nodeCount == 0)
        return 0;
    WalkFrame frame(slot);
    if (!frame.ready())
        return 0;
    PairEntry* stack = frame.stack<PairEntry>();
    u32 top = 0, pushes = 0;
    auto push = [&](const Node* n) {
        if (pushes >= nodeCount || top >= kStaticTreeStackEntries)
            return false;
        ++pushes;
        PairEntry& e = stack[top++];
        e.node = n;
        for (u32 c = 0; c < 2; ++c) {
            e.inner[c] = (n->mFlags >> c) & 1u;
            e.leaf[c] = (n->mFlags >> (c + 2)) & 1u;
            e.hit[c] = n->testChildBox(c, test) ? 1 : 0;
        }
        return true;
    };
    s32 result = 0;
    // The root is slot 0, a copy of the last node built. With 5 primitives nodeCount is 7, but the
    // walk can reach only 6 nodes, since no link leads to the original root.
    push(root);
    while (top != 0) {
        const PairEntry e = stack[--top];
        const Node* n = static_cast<const Node*>(e.node);
        for (u32 c = 0; c < 2; ++c) {
            if (e.hit[c] == 0)
                continue;
            if (e.inner[c] != 0) {
                if (!push(n->mpChild[c]))
                    return result;
            } else if (e.leaf[c] != 0) {
                const u32 item = n->mPrimitive[c];
                // The builder gives a leaf one box around both of its primitives, so a hit on it
                // does not mean that each one is touched. The item's own box settles that before
                // the callback runs. An index beyond itemCount is skipped, as it has no box.
                if (itemBoxes != nullptr && (item >= itemCount || !shape->isHit(itemBoxes[item])))
                    continue;
                result |= callback(context, user, static_cast<s32>(item), nullptr);
                if (any && result != 0)
                    return result;
            }
        }
    }
    return result;
}

// Repeats one box in all four lanes, so that a single query can be compared with four children
// lane by lane.
Aabb4Record splat(const AabbRecord& box) {
    Aabb4Record q;
    for (u32 i = 0; i < 4; ++i) {
        q.minX[i] = box.minpos.x;
        q.minY[i] = box.minpos.y;
        q.minZ[i] = box.minpos.z;
        q.maxX[i] = box.maxpos.x;
        q.maxY[i] = box.maxpos.y;
        q.maxZ[i] = box.maxpos.z;
    }
    return q;
}

// This cast and those below are unchecked: the caller must already know the shape's type, as
// dispatch does from mType.
const AabbRecord& aabbOf(DvGeometry* shape) {
    return static_cast<DvGeomAABB*>(shape)->mAABB;
}
const SegmentRecord& segmentOf(DvGeometry* shape) {
    return static_cast<DvGeomLineSegment*>(shape)->mLineSegment;
}
// The four-wide box walks need a DvGeomAABB4, not the DvGeomAABB the other layouts take; dispatch
// converts between them.
const Aabb4Record& aabb4Of(DvGeometry* shape) {
    return static_cast<DvGeomAABB4*>(shape)->mAABB4;
}
const RayRecord& rayOf(DvGeometry* shape) {
    return static_cast<DvGeomRay*>(shape)->mRay;
}
const RayYRecord& rayYOf(DvGeometry* shape) {
    return static_cast<DvGeomRayY*>(shape)->mRayY;
}

} // namespace

// Returns a fresh record with both w lanes at 0, made from the header's bounds; for a tree made by
// build, those are the bounds its caller passed in.
AabbRecord cBVHCollision::bounds() const {
    return {{mHeader.mBoundsMin.x, mHeader.mBoundsMin.y, mHeader.mBoundsMin.z, 0.0f},
            {mHeader.mBoundsMax.x, mHeader.mBoundsMax.y, mHeader.mBoundsMax.z, 0.0f}};
}

namespace {

// Needs the work block as well as the nodes, because the item boxes are read through it. The
// tree's bounds are tested first, so a query outside them never claims a stack.
template <class Test>
s32 linkedWalk(const cBVHCollision& tree, const Test& test, DvGeometry* shape, bool any, void* context,
               TraversalCallback callback, void* user, u32 slot) {
    const cBVHCollision::cWorkBuildOnlineFast* work = tree.work();
    if (work == nullptr || tree.onlineNodes() == nullptr || !test(tree.bounds()))
        return 0;
    return linkedStackWalk(tree.onlineNodes(), tree.header().mNodeCount, work->mpBoxes,
                           tree.header().mPrimitiveCount, test, shape, any, context, callback, user, slot);
}

// Tests the tree's bounds before a stack is claimed, like linkedWalk, but needs no work block.
template <class Test>
s32 pairWalk(const cBVHCollision& tree, const Test& test, bool any, void* context, TraversalCallback callback,
             void* user, u32 slot) {
    if (!test(tree.bounds()))
        return 0;
    return pairStackWalk(tree.nodes2(), tree.header().mNodeCount, test, any, context, callback, user, slot);
}

template <class Test>
s32 quadWalk(const cBVHCollision& tree, const Test& test, bool any, void* context, TraversalCallback callback,
             void* user, u32 slot) {
    // A slot out of range selects the recursive walk, which uses neither a shared stack nor a
    // lock. The linked and pair walks leave such a slot to WalkFrame, which substitutes the
    // thread's index. No bounds test happens here; dispatch has made one before.
    if (slot >= kCollisionWorkSlotCount) {
        RecurseBudget budget{tree.header().mNodeCount, 0};
        return quadRecurse(tree.nodes4(), tree.header().mNodeCount, 0, test, any, context, callback, user,
                           budget);
    }
    return quadStackWalk(tree.nodes4(), tree.header().mNodeCount, test, any, context, callback, user, slot);
}

// Starts at any node, with a budget for the whole tree. A node index out of range gives 0.
template <class Test>
s32 quadRecurseFrom(const cBVHCollision& tree, u32 node, const Test& test, bool any, void* context,
                    TraversalCallback callback, void* user) {
    RecurseBudget budget{tree.header().mNodeCount, 0};
    return quadRecurse(tree.nodes4(), tree.header().mNodeCount, node, test, any, context, callback, user,
                       budget);
}

} // namespace

// One parameter list for all walks and one for all recursions, so that the signatures cannot drift
// apart; both macros are undefined after the last use.
#define WALK_ARGS DvGeometry *shape, void *context, TraversalCallback callback, void *user, u32 slot
#define RECURSE_ARGS u32 node, DvGeometry *shape, void *context, TraversalCallback callback, void *user

// In this family an All walk reports every hit and returns the OR of the results, while an Any
// walk stops at the first nonzero result. A callback returning 0 lets either one go on.
s32 cBVHCollision::walkLinkedBoxAll(WALK_ARGS) {
    return linkedWalk(*this, BoxTest{aabbOf(shape)}, shape, false, context, callback, user, slot);
}
s32 cBVHCollision::walkLinkedBoxAny(WALK_ARGS) {
    return linkedWalk(*this, BoxTest{aabbOf(shape)}, shape, true, context, callback, user, slot);
}
s32 cBVHCollision::walkLinkedSegmentAll(WALK_ARGS) {
    return linkedWalk(*this, SegmentTest{segmentOf(shape)}, shape, false, context, callback, user, slot);
}
s32 cBVHCollision::walkLinkedSegmentAny(WALK_ARGS) {
    return linkedWalk(*this, SegmentTest{segmentOf(shape)}, shape, true, context, callback, user, slot);
}
// The linked layout tests this ray through shape->isHit, for nodes and items alike.
s32 cBVHCollision::walkLinkedRayYAll(WALK_ARGS) {
    return linkedWalk(*this, ShapeTest{shape}, shape, false, context, callback, user, slot);
}
s32 cBVHCollision::walkLinkedRayYAny(WALK_ARGS) {
    return linkedWalk(*this, ShapeTest{shape}, shape, true, context, callback, user, slot);
}

// shape must be a DvGeomAABB4 here and in the other quad box entries.
s32 cBVHCollision::walkQuadBoxAll(WALK_ARGS) {
    return quadWalk(*this, QuadBoxTest{aabb4Of(shape)}, false, context, callback, user, slot);
}
s32 cBVHCollision::walkQuadBoxAny(WALK_ARGS) {
    return quadWalk(*this, QuadBoxTest{aabb4Of(shape)}, true, context, callback, user, slot);
}
// The segment's midpoint and half vectors are computed here, once per walk, and then reused for
// each node.
s32 cBVHCollision::walkQuadSegmentAll(WALK_ARGS) {
    return quadWalk(*this, QuadSegmentTest(segmentOf(shape)), false, context, callback, user, slot);
}
s32 cBVHCollision::walkQuadSegmentAny(WALK_ARGS) {
    return quadWalk(*this, QuadSegmentTest(segmentOf(shape)), true, context, callback, user, slot);
}
s32 cBVHCollision::walkQuadRayAll(WALK_ARGS) {
    return quadWalk(*this, QuadRayTest{rayOf(shape)}, false, context, callback, user, slot);
}
s32 cBVHCollision::walkQuadRayAny(WALK_ARGS) {
    return quadWalk(*this, QuadRayTest{rayOf(shape)}, true, context, callback, user, slot);
}
s32 cBVHCollision::walkQuadRayYAll(WALK_ARGS) {
    return quadWalk(*this, QuadRayYTest{rayYOf(shape)}, false, context, callback, user, slot);
}
s32 cBVHCollision::walkQuadRayYAny(WALK_ARGS) {
    return quadWalk(*this, QuadRayYTest{rayYOf(shape)}, true, context, callback, user, slot);
}

// For this layout there are walks only for boxes and segments; dispatch answers 0 for other
// shapes.
s32 cBVHCollision::walkPairBoxAll(WALK_ARGS) {
    return pairWalk(*this, BoxTest{aabbOf(shape)}, false, context, callback, user, slot);
}
s32 cBVHCollision::walkPairBoxAny(WALK_ARGS) {
    return pairWalk(*this, BoxTest{aabbOf(shape)}, true, context, callback, user, slot);
}
s32 cBVHCollision::walkPairSegmentAll(WALK_ARGS) {
    return pairWalk(*this, SegmentTest{segmentOf(shape)}, false, context, callback, user, slot);
}
s32 cBVHCollision::walkPairSegmentAny(WALK_ARGS) {
    return pairWalk(*this, SegmentTest{segmentOf(shape)}, true, context, callback, user, slot);
}

// The recurse entries mirror the quad walks but start at a given node and take no slot, so they
// neither claim a stack nor change the nesting depth.
s32 cBVHCollision::recurseQuadBoxAll(RECURSE_ARGS) {
    return quadRecurseFrom(*this, node, QuadBoxTest{aabb4Of(shape)}, false, context, callback, user);
}
s32 cBVHCollision::recurseQuadBoxAny(RECURSE_ARGS) {
    return quadRecurseFrom(*this, node, QuadBoxTest{aabb4Of(shape)}, true, context, callback, user);
}
s32 cBVHCollision::recurseQuadSegmentAll(RECURSE_ARGS) {
    return quadRecurseFrom(*this, node, QuadSegmentTest(segmentOf(shape)), false, context, callback, user);
}
s32 cBVHCollision::recurseQuadSegmentAny(RECURSE_ARGS) {
    return quadRecurseFrom(*this, node, QuadSegmentTest(segmentOf(shape)), true, context, callback, user);
}
s32 cBVHCollision::recurseQuadRayAll(RECURSE_ARGS) {
    return quadRecurseFrom(*this, node, QuadRayTest{rayOf(shape)}, false, context, callback, user);
}
s32 cBVHCollision::recurseQuadRayAny(RECURSE_ARGS) {
    return quadRecurseFrom(*this, node, QuadRayTest{rayOf(shape)}, true, context, callback, user);
}
s32 cBVHCollision::recurseQuadRayYAll(RECURSE_ARGS) {
    return quadRecurseFrom(*this, node, QuadRayYTest{rayYOf(shape)}, false, context, callback, user);
}
s32 cBVHCollision::recurseQuadRayYAny(RECURSE_ARGS) {
    return quadRecurseFrom(*this, node, QuadRayYTest{rayYOf(shape)}, true, context, callback, user);
}

#undef WALK_ARGS
#undef RECURSE_ARGS

// ---- dispatch ----

namespace {

// Selects the walk by node layout first and by shape type second. A pairing with no walk returns
// 0, the same as no hit: a Ray is answered only by the quad layout, and a RayY by the linked and
// quad ones.
s32 dispatch(cBVHCollision& tree, DvGeometry* shape, void* context, TraversalCallback callback, void* user,
             u32 slot, bool any) {
    if (shape == nullptr)
        return 0;
    const AabbRecord box = tree.bounds();
    // Rejects a shape outside the tree before a walk is chosen. This matters most for the quad
    // walks, which do not test the tree's bounds themselves.
    if (!shape->isHit(box))
        return 0;
    switch (tree.header().mNodeKind) {
    case kBvhLayoutLinked:
        switch (shape->mType) {
        case GeomType::LineSegment:
            return any ? tree.walkLinkedSegmentAny(shape, context, callback, user, slot)
                       : tree.walkLinkedSegmentAll(shape, context, callback, user, slot);
        case GeomType::AABB:
            return any ? tree.walkLinkedBoxAny(shape, context, callback, user, slot)
                       : tree.walkLinkedBoxAll(shape, context, callback, user, slot);
        case GeomType::RayY:
            return any ? tree.walkLinkedRayYAny(shape, context, callback, user, slot)
                       : tree.walkLinkedRayYAll(shape, context, callback, user, slot);
        default:
            return 0;
        }
    case kBvhLayoutQuad:
        switch (shape->mType) {
        case GeomType::LineSegment:
            // The any path repeats the bounds check with the segment routine itself; the all path
            // goes straight to the nodes.
            if (any && !isHitAABBSegment(box, segmentOf(shape), nullptr))
                return 0;
            return any ? tree.walkQuadSegmentAny(shape, context, callback, user, slot)
                       : tree.walkQuadSegmentAll(shape, context, callback, user, slot);
        case GeomType::Ray:
            if (any && !isHitAABBRay(box, rayOf(shape), nullptr))
                return 0;
            return any ? tree.walkQuadRayAny(shape, context, callback, user, slot)
                       : tree.walkQuadRayAll(shape, context, callback, user, slot);
        case GeomType::AABB: {
            if (any && !shape->isHit(box))
                return 0;
            // The four-lane copy lives on this stack frame and the walk refers to it, which holds
            // because the walk finishes before the return. The callback receives context and user,
            // never this temporary shape.
            DvGeomAABB4 four;
            four.mAABB4 = splat(aabbOf(shape));
            return any ? tree.walkQuadBoxAny(&four, context, callback, user, slot)
                       : tree.walkQuadBoxAll(&four, context, callback, user, slot);
        }
        case GeomType::RayY:
            if (any && !isHitRayYAABB(rayYOf(shape), box))
                return 0;
            return any ? tree.walkQuadRayYAny(shape, context, callback, user, slot)
                       : tree.walkQuadRayYAll(shape, context, callback, user, slot);
        default:
            return 0;
        }
    case kBvhLayoutPair:
        switch (shape->mType) {
        case GeomType::LineSegment:
            return any ? tree.walkPairSegmentAny(shape, context, callback, user, slot)
                       : tree.walkPairSegmentAll(shape, context, callback, user, slot);
        case GeomType::AABB:
            return any ? tree.walkPairBoxAny(shape, context, callback, user, slot)
                       : tree.walkPairBoxAll(shape, context, callback, user, slot);
        default:
            return 0;
        }
    default:
        return 0;
    }
}

} // namespace

// Stops at the first callback that returns nonzero. That is the first one in walk order, not the
// nearest along a ray or segment.
s32 cBVHCollision::queryAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                            u32 slot) {
    return dispatch(*this, shape, context, callback, user, slot, true);
}

// Visits every hit and ORs the callback results, so the return value tells that some callback
// answered nonzero but not which one or how many.
s32 cBVHCollision::queryAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                            u32 slot) {
    return dispatch(*this, shape, context, callback, user, slot, false);
}
