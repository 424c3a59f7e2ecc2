#pragma once

#include "engine/core/containers/array_ex.h"
#include "engine/geometry/geometry_shapes.h"

#include <cstring>

// A bounding-volume hierarchy of axis-aligned boxes: every internal node has two children, every
// leaf carries an opaque user pointer. Leaves enter greedily towards the nearer child, boxes are
// refitted upwards only as far as they change, and nodes are recycled through two free pools (a
// fixed reserve block and nodes from the allocator). No lock: the owner serialises changes, and no
// change may overlap a query of the same tree.

namespace nCollision {

// The base, without fields, of the classes that live in collision memory. Its record is
// registered with the collision system's classes.
class cAllocaterIntermediate : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(cAllocaterIntermediate)
public:
    cAllocaterIntermediate() = default;
};

} // namespace nCollision

// The box every node keeps: minimum then maximum, fourth components 0.
using BVHBox = AabbRecord;

// Called for every leaf a query reaches with (context, query shape, leaf's user pointer, user
// argument). All-hits queries OR the results; first-hit queries stop at the first non-zero one.
using DynamicBVHQueryCallback = s32 (*)(void* context, DvGeometry* shape, void* user, void* argument);

class cDynamicBVHCollision : public nCollision::cAllocaterIntermediate {
    DV_DECLARE_CLASS(cDynamicBVHCollision)
public:
    class Node : public nCollision::cAllocaterIntermediate {
        DV_DECLARE_CLASS(Node)
    public:
        // Null links and the empty box (+FLT_MAX minimum, -FLT_MAX maximum).
        Node();
        // An internal node deletes both children, so deleting a root deletes its subtree.
        ~Node() override;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        // "mpParent", "mpChild" (2 elements), "mAABB".
        void registerProperties(DvPropertyList* list) override;

        bool isLeaf() const { return mpChild[1] == nullptr; }
        // A leaf's user pointer (its child 0).
        void* userData() const { return mpChild[0]; }

        // Box with w 0, parent null, child 0 the user pointer, child 1 null.
        void setLeaf(const BVHBox& box, void* user);
        // Children 0 and 1 and the union of their boxes.
        void setInternal(Node* parent, Node* child0, Node* child1);

        Node* mpParent = nullptr;
        Node* mpChild[2] = {}; // a leaf keeps its user pointer in child 0
        BVHBox mAABB;
    };

    cDynamicBVHCollision();
    // Every node goes back: the tree's, the reserve block and the pool.
    ~cDynamicBVHCollision() override;
    cDynamicBVHCollision(const cDynamicBVHCollision&) = delete;
    cDynamicBVHCollision& operator=(const cDynamicBVHCollision&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // A block of `count` nodes taken before any other source. False, and nothing changed, while a
    // reserved node is in the tree; 0 leaves no reserve. An allocation failure leaves no reserve.
    bool reserveNodes(u32 count);
    // The new leaf (the caller's handle), or null when no node can be had (tree unchanged).
    Node* insertLeaf(const BVHBox& box, void* user);
    // Null is ignored. The leaf and its parent go to the pools.
    void removeLeaf(Node* leaf);
    // Gives the leaf a new box. Mode 0 refits upwards, 1 reinserts only when the box outgrew its
    // parent, 2 reinserts from the root; others store the box only. An unchanged box does nothing.
    // The handle stays valid in every mode.
    void updateLeaf(const BVHBox& box, Node* leaf, s32 mode);
    bool hasRoot() const { return mpRoot != nullptr; }
    // Deletes the tree's nodes and the pool; reserved nodes go back to the reserve. Leaf count 0.
    void clear();
    // Every node of the tree into the pools; the leaf count is kept.
    void releaseAllNodes();
    // Deletes the pooled nodes and gives back the pool's storage.
    void releaseNodePool();
    // Moves every box by the offset.
    void shiftOrigin(f32 x, f32 y, f32 z);
    // The work storage every tree's queries share (each work slot's query stacks) goes back; the
    // stacks stay for the next query. Nothing without stacks; no query may run meanwhile.
    static void releaseWorkBuffers();

    // Walks the tree with `shape` and hands every leaf whose box the shape's box test passes to
    // `callback` (segment, ray, vertical ray, sphere, capsule, AABB, OBB; other kinds give 0 and
    // call nothing). `slot` is the work slot whose query stacks serve the walk, -1 for the calling
    // thread's. A callback may start up to two further nested queries on the same slot.
    s32 queryGeometry(DvGeometry* shape, void* context, DynamicBVHQueryCallback callback, void* argument,
                      bool firstHit, s32 slot) const;

    Node* root() const { return mpRoot; }
    u32 leafCount() const { return mLeafNum; }
    u32 freeReservedNodeCount() const { return mReservedNodeNoUseNum; }
    u32 reservedNodeCount() const { return mReservedNodeNoUseMax; }
    u32 pooledNodeCount() const { return mNoUseNodeArray.getLength(); }
    // True when `node` lies in the reserve block.
    bool isReservedNode(const Node* node) const;
    // The free reserved node at `index` (below freeReservedNodeCount) and the pooled one.
    const Node* freeReservedNode(u32 index) const { return mpReserveStack[index]; }
    const Node* pooledNode(u32 index) const { return static_cast<const Node*>(mNoUseNodeArray.getAt(index)); }

private:
    Node* acquireNode();
    void releaseNode(Node* node);
    void releaseSubtree(Node* node);
    void deleteSubtree(Node* node);
    void detachLeaf(Node* leaf, bool release);
    // False when no node for the join could be had: the leaf is then outside the tree.
    bool insertNode(Node* start, Node* leaf);
    void refitUpwards(Node* node);
    void translateSubtree(const f32 offset[3], Node* node);
    void deleteTree();
    void destroyReserve();
    // 0 when the node is its parent's child 0, 1 for child 1.
    static u32 childSlot(const Node* parent, const Node* child);

    Node* mpRoot = nullptr;
    s32 mUpdateBackNum = -1; // stored and registered only
    u32 mLeafNum = 0;
    Node* mpReserveBlock = nullptr;
    Node** mpReserveStack = nullptr;
    u32 mReservedNodeNoUseNum = 0;
    u32 mReservedNodeNoUseMax = 0;
    DvCollisionUtil::DvArrayEx mNoUseNodeArray;
};

// The query stacks of every work slot, three nesting levels each. Created on the first query that
// needs them (any thread); initQueryStacks creates them ahead. resetQueryStacks gives back their
// storage; freeQueryStacks, at engine shutdown, destroys them. No query may run during a reset or
// free.
void initQueryStacks();
void resetQueryStacks();
void freeQueryStacks();
// True once the stacks exist.
bool queryStacksExist();
// The storage capacity of one stack (entries), for tests of growth; 0 without stacks.
u32 queryStackCapacity(u32 level, u32 slot);

// The vertical ray (from, signed extent along y) touches the box: its x and z inside the box's
// rectangle, and upwards (extent >= 0) its y at most the box's top, downwards at least its bottom.
// The ray counts as unbounded in its direction.
bool isHitRayYAABB(const RayYRecord& ray, const AabbRecord& box);
// Closed overlap: apart only when on some axis one box's maximum is below the other's minimum.
bool isHitAABBAABB(const AabbRecord& a, const AabbRecord& b);
// Four lanes (x, y, z, w) of a box corner, so that a union is a few vector instructions. As a dozen
// calls of std::fmin and std::fmax a node, the unions took most of a tree's build and refit.
using BoxLanes = f32 __attribute__((vector_size(16)));

// out = the box around a and b, fourth components 0. `out` may be a or b. Each component as
// std::fmin and std::fmax give it, to the bit: the number when one side is NaN, the second of two
// equal values.
inline void aabbUnion(AabbRecord* out, const AabbRecord& a, const AabbRecord& b) {
    BoxLanes aMin, bMin, aMax, bMax;
    std::memcpy(&aMin, &a.minpos.x, sizeof(aMin));
    std::memcpy(&bMin, &b.minpos.x, sizeof(bMin));
    std::memcpy(&aMax, &a.maxpos.x, sizeof(aMax));
    std::memcpy(&bMax, &b.maxpos.x, sizeof(bMax));
    BoxLanes lo = aMin < bMin ? aMin : bMin;
    lo = bMin != bMin ? aMin : lo;
    BoxLanes hi = aMax > bMax ? aMax : bMax;
    hi = bMax != bMax ? aMax : hi;
    lo[3] = 0.0f;
    hi[3] = 0.0f;
    std::memcpy(&out->minpos.x, &lo, sizeof(lo));
    std::memcpy(&out->maxpos.x, &hi, sizeof(hi));
}
